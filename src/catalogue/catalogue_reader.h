// Turns a loaded catalogue document into update entries: checks that the document is the
// catalogue of the named product, reads its option word and every entry element, and tells
// for each entry whether it is meant for the running Windows version. Platform-free; the
// document is outside input, and nothing in it can make a text or count exceed its field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/update_entry.h"
#include "frame/xml_document.h"

namespace kelvo {

struct CatalogueContext {
  std::u16string_view product;       // the caller's product name, compared ignoring case
  std::u16string_view osTag;         // the running Windows version's tag, possibly empty
  std::u16string_view programTitle;  // the product's own title: its entry is always kept
  uint32_t langID = 0;               // the preferred description language
  // Each entry element leaves the document once it is read, so the document gives back its
  // memory while the entries take theirs; the document is then spent.
  bool takeEntriesOut = false;
};

// What the document check found; only kRead and kNoEntries come with an accepted document.
enum class CatalogueVerdict {
  kRead,          // entries were read
  kNoEntries,     // the right product, without any child
  kNotProduct,    // the document element is not "product"
  kNoAttributes,  // "product" carries no attribute
  kNotNamed,      // its first attribute is not "name"
  kOtherProduct,  // "name" names another product
};

struct CatalogueOutcome {
  CatalogueVerdict verdict = CatalogueVerdict::kRead;
  std::optional<uint32_t> option;  // the "opt" attribute's number, when the document sets one
  bool walkFailed = false;         // memory ran out during the walk; the entries before stay
};

class CatalogueSink {
 public:
  virtual ~CatalogueSink() = default;
  // One line of developer diagnostics.
  virtual void DebugLine(const std::u16string& line) = 0;
  // A finished entry; `passes` when it is meant for this Windows version.
  virtual void Entry(UpdateEntry&& entry, std::u16string_view osList, bool passes) = 0;
};

CatalogueOutcome ReadCatalogue(const XmlNode& root, const CatalogueContext& context, CatalogueSink& sink);

// A short English text for a verdict, for diagnostics.
const char16_t* VerdictText(CatalogueVerdict verdict) noexcept;

}  // namespace kelvo
