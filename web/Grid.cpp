// Data grids: the rows of a data set, read-only, in columns of their own.
#include <utility>

#include "rtl/Settings.h"
#include "web/Escape.h"
#include "web/Framework.h"
#include "web/Internal.h"
#include "web/Render.h"

namespace web {

namespace {

using rtl::ELayoutError;
using rtl::Expected;
using rtl::PropertyValue;
using rtl::ReadBool;
using rtl::ReadObject;
using rtl::ReadSize;
using rtl::ReadString;
using rtl::Setting;

// "Title": {"Caption", "Alignment", "Font"}
void ReadColumnTitle(const PropertyValue& value, TUnimDBGridColumn& column) {
  for (const auto& [key, v] : ReadObject(value)) {
    if (key == "Caption")
      column.TitleCaption = ReadString(v);
    else if (key == "Alignment")
      column.TitleAlignment = ReadAlignment(v);
    else if (key == "Font")
      column.TitleBold = ReadFont(v).Bold;
    else
      throw ELayoutError("unknown column title setting " + key);
  }
}

// A column as {"FieldName", "Width", "Alignment", "Bold" or "Font", "Title": {...}}; the title may
// also be given flat as "TitleCaption", "TitleAlignment" and "TitleBold". Of a font only the
// weight is used.
TUnimDBGridColumn ReadColumn(const PropertyValue& value) {
  TUnimDBGridColumn column;
  for (const auto& [key, v] : ReadObject(value)) {
    if (key == "FieldName")
      column.FieldName = ReadString(v);
    else if (key == "Width")
      column.Width = ReadSize(v);
    else if (key == "Alignment")
      column.Alignment = ReadAlignment(v);
    else if (key == "Bold")
      column.Bold = ReadBool(v);
    else if (key == "Font")
      column.Bold = ReadFont(v).Bold;
    else if (key == "Title")
      ReadColumnTitle(v, column);
    else if (key == "TitleCaption")
      column.TitleCaption = ReadString(v);
    else if (key == "TitleAlignment")
      column.TitleAlignment = ReadAlignment(v);
    else if (key == "TitleBold")
      column.TitleBold = ReadBool(v);
    else
      throw ELayoutError("unknown column setting " + key);
  }
  return column;
}

// Theme classes of a grid cell or title (see theme.css); the runtime copies a column's classes from
// its <col> to the cells it makes.
std::string CellClass(TAlignment alignment, bool bold) {
  std::string cls = alignment == TAlignment::taCenter         ? "ac"
                    : alignment == TAlignment::taRightJustify ? "ar"
                                                              : "";
  if (bold) cls += cls.empty() ? "b" : " b";
  return cls;
}

// ` class="..."`, or nothing for no classes.
std::string ClassAttr(const std::string& cls) {
  return cls.empty() ? std::string() : " class=\"" + cls + '"';
}

}  // namespace

bool TUnimDBGrid::SetProperty(std::string_view name, const PropertyValue& value) {
  return Setting(*this, name,
                 [&] {
                   if (name == "Columns") {
                     if (!value.is_array()) Expected("a list of columns", value);
                     Columns.clear();
                     for (const auto& column : value) Columns.push_back(ReadColumn(column));
                   } else if (name == "DataSource") {
                     // Settings are applied once every component of the layout exists, so the
                     // data source may come later in it.
                     if (value.is_null()) {
                       DataSource = nullptr;
                       return true;
                     }
                     DataSource = rtl::ReadComponent<rtl::TDataSource>(*this, value, "TDataSource");
                   } else if (name == "ReadOnly") {
                     ReadOnly = ReadBool(value);
                   } else {
                     return false;
                   }
                   return true;
                 }) ||
         TUnimControl::SetProperty(name, value);
}

std::vector<std::vector<std::string>> TUnimDBGrid::Rows() const {
  std::vector<std::vector<std::string>> rows;
  const rtl::TDataSet* dataset = DataSource ? DataSource->DataSet() : nullptr;
  if (!dataset || !dataset->Active()) return rows;
  const std::size_t count = dataset->RecordCount();
  rows.reserve(count);
  for (std::size_t r = 0; r < count; ++r) {
    auto& row = rows.emplace_back();
    row.reserve(Columns.size());
    for (const TUnimDBGridColumn& column : Columns)
      row.push_back(dataset->DisplayText(r, column.FieldName));
  }
  return rows;
}

std::string TUnimDBGrid::Table() const {
  int width = 0;
  for (const auto& column : Columns) width += column.Width;
  std::vector<std::string> classes;
  std::string out = "<table style=\"" + Px("width", width) + "\"><colgroup>";
  for (const auto& column : Columns) {
    classes.push_back(CellClass(column.Alignment, column.Bold));
    out += "<col" + ClassAttr(classes.back()) + " style=\"" + Px("width", column.Width) + "\">";
  }
  out += "</colgroup><thead><tr>";
  for (const auto& column : Columns)
    out += "<th" + ClassAttr(CellClass(column.TitleAlignment, column.TitleBold)) + ">" +
           HTMLEncode(column.TitleCaption) + "</th>";
  out += "</tr></thead><tbody>";
  for (const auto& row : Rows()) {
    out += "<tr>";
    for (std::size_t i = 0; i < row.size(); ++i)
      out += "<td" + ClassAttr(classes[i]) + ">" + HTMLEncode(row[i]) + "</td>";
    out += "</tr>";
  }
  out += "</tbody></table>";
  return out;
}

// The rows go again whenever the data set, its state or its version changed.
void TUnimDBGrid::Render(Renderer& out) {
  const rtl::TDataSet* dataset = DataSource ? DataSource->DataSet() : nullptr;
  const bool active = dataset && dataset->Active();
  const std::uint64_t version = dataset ? dataset->Version() : 0;
  if (out.Whole())
    out.Element(*this, "ug", {}, Table());
  else if (dataset != sent_dataset_ || active != sent_active_ || version != sent_version_)
    out.Operations().Grid(Name(), Rows());
  sent_dataset_ = dataset;
  sent_active_ = active;
  sent_version_ = version;
}

}  // namespace web
