#include "KitFileParser.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <string>

namespace storage::KitFileParser {

namespace {

std::string Resolve(std::string_view file, const std::string& folder)
{
  if (file.empty() || file.front() == '/')
    return std::string(file);
  return folder + (folder.ends_with('/') ? "" : "/") + std::string(file);
}

// A layer without a bound, or with one that is no number, counts as the
// softest, so a kit's written bounds always decide.
double VelocityBound(const pugi::xml_node& layer)
{
  const pugi::xml_node bound = layer.child("max");
  if (!bound)
    return -1;
  const char* text = bound.child_value();
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return end != text ? value : -1;
}

// The file of the loudest layer of the instrument: from the layers directly
// inside it and inside each of its components; the first of equals.
std::string_view LoudestFile(const pugi::xml_node& instrument)
{
  std::string_view file;
  double loudest = 0;
  bool found = false;
  const auto consider = [&](const pugi::xml_node& holder) {
    for (const pugi::xml_node& layer : holder.children("layer")) {
      const std::string_view name = layer.child_value("filename");
      const double bound = VelocityBound(layer);
      if (!name.empty() && (!found || bound > loudest)) {
        file = name;
        loudest = bound;
        found = true;
      }
    }
  };
  consider(instrument);
  for (const pugi::xml_node& component : instrument.children("instrumentComponent"))
    consider(component);
  if (!found)
    file = instrument.child_value("filename");
  return file;
}

// The parser takes fragments with several top elements; a document has one.
pugi::xml_node OnlyElement(const pugi::xml_document& document)
{
  pugi::xml_node only;
  for (const pugi::xml_node& node : document.children()) {
    if (node.type() != pugi::node_element)
      continue;
    if (only)
      return {};
    only = node;
  }
  return only;
}

}  // namespace

status_t Parse(std::string_view content, std::string_view folder,
               std::vector<KitFileInstrument>* instruments)
{
  if (instruments == nullptr)
    return B_BAD_VALUE;
  instruments->clear();
  pugi::xml_document document;
  if (!document.load_buffer(content.data(), content.size(), pugi::parse_default))
    return B_BAD_VALUE;
  const pugi::xml_node root = OnlyElement(document);
  if (std::string_view(root.name()) != "drumkit_info")
    return B_BAD_VALUE;

  const std::string base(folder);
  bool anySample = false;
  for (const pugi::xml_node& instrument : root.child("instrumentList").children("instrument")) {
    KitFileInstrument entry;
    entry.name = instrument.child_value("name");
    entry.sample = Resolve(LoudestFile(instrument), base);
    anySample = anySample || !entry.sample.empty();
    instruments->push_back(std::move(entry));
  }
  if (!anySample) {
    instruments->clear();
    return B_NAME_NOT_FOUND;
  }
  return B_OK;
}

}  // namespace storage::KitFileParser
