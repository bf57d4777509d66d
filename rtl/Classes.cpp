/*
 * Implements an ownership tree of named components and a loader that builds one from a JSON
 * layout. Each component adds itself to its owner's list when constructed, and an owner deletes
 * its list newest first. ReadComponentRes creates the children depth-first through the class
 * registry, all owned by the root, and fills the published fields as it goes. Only after every
 * component exists does it apply settings and events, root first, and then it calls Loaded. JSON
 * access errors are rethrown as ELayoutError.
 */
#include "rtl/Classes.h"

#include <algorithm>

#include "rtl/Resources.h"
#include "rtl/Settings.h"

namespace rtl {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Free owned components last-created first, so later ones may still use earlier ones.
  while (!components_.empty()) {
    // The child is popped and its owner pointer cleared before the delete. The child's destructor
    // then skips the sibling erase, because this list no longer holds it.
    TComponent* child = components_.back();
    components_.pop_back();
    child->owner_ = nullptr;
    delete child;
  }
  // A component deleted on its own leaves its owner's list here, so the owner never deletes it a
  // second time.
  if (owner_) {
    auto& siblings = owner_->components_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

// This searches direct children only, in creation order, so with duplicate names the first one
// created wins.
TComponent* TComponent::FindComponent(std::string_view name) const {
  for (TComponent* c : components_)
    if (c->Name() == name) return c;
  return nullptr;
}

bool TComponent::SetProperty(std::string_view name, const PropertyValue& value) {
  return Setting(*this, name, [&] {
    // Only "Name" is known at this level; any other key returns false, which the loader reports as
    // an unknown property.
    if (name != "Name") return false;
    name_ = ReadString(value);
    return true;
  });
}

// The base class has no events, so binding any event to a plain component fails in the loader.
bool TComponent::SetEvent(std::string_view, TNotifyEvent) { return false; }

void TComponent::SetParentComponent(TComponent*) {}

namespace {
std::map<std::string, ComponentFactory, std::less<>>& ClassRegistry() {
  // Because this is a function-local static, registrations made from other files' static
  // initialisers find the map already built.
  static std::map<std::string, ComponentFactory, std::less<>> registry;
  return registry;
}

struct Pending {
  TComponent* component;
  const nlohmann::json* node;
};

// Pending is filled in preorder: for a root holding A, which holds B, the order is A, then B.
void CreateChildren(TComponent& root, TComponent* parent, const nlohmann::json& node,
                    const TPublished& published, std::vector<Pending>& pending,
                    const std::function<bool(const std::string&, TComponent*)>& publish) {
  if (!node.contains("children")) return;
  for (const auto& child : node.at("children")) {
    const std::string cls = child.at("class").get<std::string>();
    const std::string name = child.at("name").get<std::string>();
    auto it = ClassRegistry().find(cls);
    if (it == ClassRegistry().end()) throw ELayoutError("Class " + cls + " not found");
    // The owner is always the root, however deep the nesting; the nesting reaches a component only
    // through SetParentComponent.
    TComponent* component = it->second(&root);
    component->SetName(name);
    // A component is rejected when its name is unpublished or the field's type does not match. It
    // is already owned by root, so root frees it.
    if (!publish(name, component))
      throw ELayoutError("Field " + name + " of class " + cls + " is not published");
    if (parent) component->SetParentComponent(parent);
    pending.push_back({component, &child});
    CreateChildren(root, component, child, published, pending, publish);
  }
}

// The name of the handler that an event is bound to.
std::string HandlerName(const TComponent& c, std::string_view event, const nlohmann::json& value) {
  try {
    // A value that is not a string is reported with the component and event named.
    return ReadString(value);
  } catch (const ELayoutError& e) {
    throw InvalidValue(c, event, e);
  }
}
}  // namespace

void RegisterComponentClass(std::string_view class_name, ComponentFactory factory) {
  // Registering the same class name again replaces the earlier factory.
  ClassRegistry()[std::string(class_name)] = std::move(factory);
}

void ReadComponentRes(TComponent& root, std::string_view layout, const TPublished& published) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(layout);
  } catch (const nlohmann::json::exception& e) {
    throw ELayoutError(std::string("Invalid layout: ") + e.what());
  }
  auto publish = [&](const std::string& name, TComponent* c) {
    auto it = published.fields_.find(name);
    return it != published.fields_.end() && it->second(c);
  };
  auto apply = [&](TComponent* c, const nlohmann::json& node) {
    if (node.contains("props"))
      for (const auto& [key, value] : node.at("props").items())
        if (!c->SetProperty(key, value))
          throw ELayoutError("Property " + c->Name() + "." + key + " does not exist");
    if (node.contains("events"))
      for (const auto& [event, handler] : node.at("events").items()) {
        const std::string handler_name = HandlerName(*c, event, handler);
        auto it = published.handlers_.find(handler_name);
        if (it == published.handlers_.end())
          throw ELayoutError("Method " + handler_name + " not found");
        if (!c->SetEvent(event, it->second))
          throw ELayoutError("Event " + c->Name() + "." + event + " does not exist");
      }
  };
  try {
    if (doc.contains("name")) root.SetName(doc.at("name").get<std::string>());
    std::vector<Pending> pending;
    CreateChildren(root, &root, doc, published, pending, publish);
    // Settings are applied only after every component exists, so a setting may name any component
    // of the layout.
    apply(&root, doc);
    for (const Pending& p : pending) apply(p.component, *p.node);
    // Loaded runs on the children in creation order and on the root last.
    for (const Pending& p : pending) p.component->Loaded();
    root.Loaded();
  } catch (const nlohmann::json::exception& e) {
    throw ELayoutError(std::string("Invalid layout: ") + e.what());
  }
}

void ReadComponentResource(TComponent& root, std::string_view resource_name,
                           const TPublished& published) {
  auto layout = FindResource(resource_name);
  if (!layout) throw ELayoutError("Resource " + std::string(resource_name) + " not found");
  ReadComponentRes(root, *layout, published);
}

}  // namespace rtl
