#pragma once
// The class library's component model: owned components with names, settings read from a stored
// layout, and events bound by handler name.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace rtl {

// Base of every error: the standard library's own (exhausted memory among them) as much as the
// runtime's, the data-access layer's and the framework's, whose classes derive from
// std::runtime_error. A handler that catches Exception catches them all; what() is the message.
using Exception = std::exception;

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A stored setting as the layout holds it.
using PropertyValue = nlohmann::json;

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TComponent* Owner() const { return owner_; }
  // Owned components in creation order.
  const std::vector<TComponent*>& Components() const { return components_; }
  TComponent* FindComponent(std::string_view name) const;

  // Applies one stored setting; returns false when the component has no such setting.
  virtual bool SetProperty(std::string_view name, const PropertyValue& value);
  // Binds one event to a handler; returns false when the component has no such event.
  virtual bool SetEvent(std::string_view event, TNotifyEvent handler);
  // The component that contains this one in the stored layout (visual parent); ignored by default.
  virtual void SetParentComponent(TComponent* parent);
  // Runs once every component of the layout has its settings.
  virtual void Loaded() {}

 private:
  std::string name_;
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

// Creates components of a class by the class's name, as a stored layout names them.
using ComponentFactory = std::function<TComponent*(TComponent* owner)>;
void RegisterComponentClass(std::string_view class_name, ComponentFactory factory);

template <class T>
void RegisterComponentClass(std::string_view class_name) {
  RegisterComponentClass(class_name, [](TComponent* owner) -> TComponent* { return new T(owner); });
}

// What a root class publishes to its stored layout: fields that receive the created components,
// and handlers that events are bound to.
class TPublished {
 public:
  template <class T>
  void Field(std::string name, T*& field) {
    fields_[std::move(name)] = [&field](TComponent* c) {
      field = dynamic_cast<T*>(c);
      return field != nullptr;
    };
  }
  void Handler(std::string name, TNotifyEvent handler) { handlers_[std::move(name)] = std::move(handler); }

 private:
  friend void ReadComponentRes(TComponent&, std::string_view, const TPublished&);
  std::map<std::string, std::function<bool(TComponent*)>, std::less<>> fields_;
  std::map<std::string, TNotifyEvent, std::less<>> handlers_;
};

class ELayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds `root`'s components from a stored layout (JSON, see resources/*.layout.json): creates
// every child by class name (owned by root), fills the published fields, applies settings once
// all components exist (so a setting may name another component), binds events by handler name,
// then calls Loaded on each. Unknown classes, settings, events, handlers and fields are errors.
void ReadComponentRes(TComponent& root, std::string_view layout, const TPublished& published);

// The embedded layout `resource_name`; raises ELayoutError when it is not embedded.
void ReadComponentResource(TComponent& root, std::string_view resource_name,
                           const TPublished& published);

}  // namespace rtl
