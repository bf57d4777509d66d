// Data grids: the rows of a data set, read-only, in columns of their own.
#include <utility>

#include "rtl/Settings.h"
#include "web/Escape.h"
#include "web/Framework.h"
#include "web/Internal.h"
#include "web/Render.h"

namespace web {

namespace {

// A column as {"FieldName", "Width", "Alignment", "Bold" or "Font", "Title": {"Caption",
// "Alignment", "Font"}}; the title may also be given flat as "TitleCaption", "TitleAlignment" and
// "TitleBold". Of a font only the weight is used.
TUnimDBGridColumn ReadColumn(const PropertyValue& value) {
  TUnimDBGridColumn column;
  const auto bold = [](const PropertyValue& font) { return ReadFont(font).Bold; };
  const auto read_title = [&](const PropertyValue& title) {
    ReadEntries(title, {{"Caption", Into(column.TitleCaption, ReadString)},
                        {"Alignment", Into(column.TitleAlignment, ReadAlignment)},
                        {"Font", Into(column.TitleBold, bold)}});
  };
  ReadEntries(value, {{"FieldName", Into(column.FieldName, ReadString)},
                      {"Width", Into(column.Width, ReadSize)},
                      {"Alignment", Into(column.Alignment, ReadAlignment)},
                      {"Bold", Into(column.Bold, ReadBool)},
                      {"Font", Into(column.Bold, bold)},
                      {"Title", read_title},
                      {"TitleCaption", Into(column.TitleCaption, ReadString)},
                      {"TitleAlignment", Into(column.TitleAlignment, ReadAlignment)},
                      {"TitleBold", Into(column.TitleBold, ReadBool)}});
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
  const auto read_columns = [this](const PropertyValue& columns) {
    if (!columns.is_array()) Expected("a list of columns", columns);
    Columns.clear();
    for (const auto& column : columns) Columns.push_back(ReadColumn(column));
  };
  // Settings are applied once every component of the layout exists, so the data source may come
  // later in it.
  const auto read_source = [this](const PropertyValue& source) {
    DataSource = source.is_null()
                     ? nullptr
                     : rtl::ReadComponent<rtl::TDataSource>(*this, source, "TDataSource");
  };
  const auto apply = [&] {
    return ReadNamed(name, value,
                     {{"Columns", read_columns},
                      {"DataSource", read_source},
                      {"ReadOnly", Into(ReadOnly, ReadBool)}});
  };
  return Setting(*this, name, apply) || TUnimControl::SetProperty(name, value);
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
