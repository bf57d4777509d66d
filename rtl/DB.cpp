/*
 * Reads a data source's DataSet setting as a named component of its owner, and registers
 * TDataSource so stored layouts can create it.
 */
#include "rtl/DB.h"

#include "rtl/Settings.h"

namespace rtl {

bool TDataSource::SetProperty(std::string_view name, const PropertyValue& value) {
  const auto apply = [&] {
    if (name != "DataSet") return false;
    dataset_ = ReadComponent<TDataSet>(*this, value, "data set");
    return true;
  };
  // Names other than DataSet fall through to TComponent's settings.
  return Setting(*this, name, apply) || TComponent::SetProperty(name, value);
}

void RegisterDBClasses() {
  RegisterComponentClass<TDataSource>("TDataSource");
}

}  // namespace rtl
