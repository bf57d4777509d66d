#include "data/DataSet.h"

#include "data/FireDAC.h"

namespace data {

bool TDataSource::SetProperty(std::string_view name, const rtl::PropertyValue& value) {
  if (name != "DataSet") return rtl::TComponent::SetProperty(name, value);
  const std::string target = value.get<std::string>();
  dataset_ = Owner() ? dynamic_cast<TDataSet*>(Owner()->FindComponent(target)) : nullptr;
  if (!dataset_) throw rtl::ELayoutError("DataSet " + target + " not found");
  return true;
}

void RegisterClasses() {
  rtl::RegisterComponentClass<TFDConnection>("TFDConnection");
  rtl::RegisterComponentClass<TFDQuery>("TFDQuery");
  rtl::RegisterComponentClass<TDataSource>("TDataSource");
}

}  // namespace data
