#pragma once
// What a data-aware widget reads of a data set: its rows as display texts, and a version that
// changes whenever they may have changed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"

namespace data {

class TDataSet : public rtl::TComponent {
 public:
  using rtl::TComponent::TComponent;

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
class TDataSource : public rtl::TComponent {
 public:
  using rtl::TComponent::TComponent;
  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset) { dataset_ = dataset; }
  bool SetProperty(std::string_view name, const rtl::PropertyValue& value) override;

 private:
  TDataSet* dataset_ = nullptr;
};

}  // namespace data
