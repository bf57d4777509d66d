#pragma once
// Data sets as data-aware widgets see them, whoever fills them: rows as display texts and a version
// that changes whenever they may have changed; and the data source that links a widget to one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"

namespace rtl {

class TDataSet : public TComponent {
 public:
  using TComponent::TComponent;

  virtual bool Active() const = 0;
  // Column names of the open result, upper case as the server gives them; empty when closed.
  virtual std::vector<std::string> FieldNames() const = 0;
  virtual std::size_t RecordCount() const = 0;
  // Text of `field` (without regard to case) in row `row` as a grid shows it; empty for null,
  // a missing field or row. Dates as DD.MM.YYYY, timestamps as DD.MM.YYYY HH:NN:SS, times as
  // HH:NN:SS.
  virtual std::string DisplayText(std::size_t row, std::string_view field) const = 0;
  // Changes at every open and close.
  virtual std::uint64_t Version() const { return version_; }

 protected:
  void Changed() { ++version_; }

 private:
  std::uint64_t version_ = 0;
};

// Links a data-aware widget to a data set ("DataSet" setting names it in the layout).
class TDataSource : public TComponent {
 public:
  using TComponent::TComponent;
  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset) { dataset_ = dataset; }
  bool SetProperty(std::string_view name, const PropertyValue& value) override;

 private:
  TDataSet* dataset_ = nullptr;
};

// Makes TDataSource known to stored layouts.
void RegisterDBClasses();

}  // namespace rtl
