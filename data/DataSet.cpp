/*
 * Applies a data source's "DataSet" setting from a layout, and registers the connection, query and
 * data-source classes under their own names so stored layouts can create them.
 */
#include "data/DataSet.h"

#include "data/FireDAC.h"
#include "rtl/Settings.h"

namespace data {

bool TDataSource::SetProperty(std::string_view name, const rtl::PropertyValue& value) {
  const auto apply = [&] {
    if (name != "DataSet") return false;
    dataset_ = rtl::ReadComponent<TDataSet>(*this, value, "data set");
    return true;
  };
  // When rtl::Setting returns false, the base component's SetProperty handles the name.
  return rtl::Setting(*this, name, apply) || rtl::TComponent::SetProperty(name, value);
}

void RegisterClasses() {
  rtl::RegisterComponentClass<TFDConnection>("TFDConnection");
  rtl::RegisterComponentClass<TFDQuery>("TFDQuery");
  rtl::RegisterComponentClass<TDataSource>("TDataSource");
}

}  // namespace data
