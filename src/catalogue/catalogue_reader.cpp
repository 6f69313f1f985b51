#include "catalogue/catalogue_reader.h"

#include <initializer_list>
#include <new>

#include "catalogue/catalogue_text.h"
#include "frame/text.h"

namespace kelvo {
namespace {

std::u16string Utf16(const char* utf8) { return Utf8ToUtf16(utf8); }

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The trimmed text of an entry's child, converted into `out`. Most children hold one run of
// character data, which is trimmed in place; any other shape takes the general walk over all
// descendants.
void ChildText(const pugi::xml_node& child, std::u16string& out) {
  const pugi::xml_node only = child.first_child();
  const bool single = only && !only.next_sibling() &&
                      (only.type() == pugi::node_pcdata || only.type() == pugi::node_cdata);
  if (!single) {
    out = XmlNode(child).Text();
    return;
  }
  std::string_view text = only.value();
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  Utf8ToUtf16(text, out);
}

// Stores the part of `text` that the field of `room` units keeps.
void SetField(EntryText& field, std::u16string_view text, size_t room) { field.assign(FieldCut(text, room)); }

// Names are compared ignoring ASCII case; a non-ASCII character equals only itself, so the
// UTF-8 bytes can be compared directly with the ASCII words.
bool NameIs(const char* name, const char* word) {
  for (; *name && *word; ++name, ++word) {
    const char a = (*name >= 'A' && *name <= 'Z') ? static_cast<char>(*name + 32) : *name;
    const char b = (*word >= 'A' && *word <= 'Z') ? static_cast<char>(*word + 32) : *word;
    if (a != b) return false;
  }
  return *name == *word;
}

enum class Child {
  kNone, kType, kHwid, kOs, kVersion, kSize, kZipPath, kPath, kExecute, kUninstall, kPrePatch, kPostPatch,
  kDescription, kIndex, kReboot, kDowngradable, kDependence, kAssistant,
};

// Every child of every entry passes here, so only the words that share the name's first
// letter are compared.
Child ChildKind(const char* name) {
  struct Word {
    const char* word;
    Child kind;
  };
  auto pick = [name](std::initializer_list<Word> words) {
    for (const Word& w : words)
      if (NameIs(name, w.word)) return w.kind;
    return Child::kNone;
  };
  switch (*name | 0x20) {  // ASCII letters in small case; any other byte matches no word
    case 'a': return pick({{"assistant", Child::kAssistant}});
    case 'd':
      return pick({{"description", Child::kDescription}, {"downgradable", Child::kDowngradable},
                   {"dependence", Child::kDependence}});
    case 'e': return pick({{"execute", Child::kExecute}});
    case 'h': return pick({{"hwid", Child::kHwid}});
    case 'i': return pick({{"index", Child::kIndex}});
    case 'o': return pick({{"os", Child::kOs}});
    case 'p':
      return pick({{"path", Child::kPath}, {"pre-patch", Child::kPrePatch}, {"post-patch", Child::kPostPatch}});
    case 'r': return pick({{"reboot", Child::kReboot}});
    case 's': return pick({{"size", Child::kSize}});
    case 't': return pick({{"type", Child::kType}});
    case 'u': return pick({{"uninstall", Child::kUninstall}});
    case 'v': return pick({{"version", Child::kVersion}});
    case 'z': return pick({{"zip-path", Child::kZipPath}});
    default: return Child::kNone;
  }
}

uint8_t TypeCode(std::u16string_view text, uint8_t current) {
  if (EqualsIgnoreAsciiCase(text, u"driver")) return ITEMTYPE_DRIVER;
  if (EqualsIgnoreAsciiCase(text, u"AP")) return ITEMTYPE_AP;
  if (EqualsIgnoreAsciiCase(text, u"BIOS")) return ITEMTYPE_BIOS;
  if (EqualsIgnoreAsciiCase(text, u"Hotfix")) return ITEMTYPE_HOTFIX;
  return current;
}

class EntryReader {
 public:
  EntryReader(const CatalogueContext& context, CatalogueSink& sink) : context_(context), sink_(sink) {}

  void Read(const pugi::xml_node& element) {
    const pugi::xml_attribute title = element.first_attribute();
    if (!title) return;  // an entry is known by its title
    UpdateEntry entry;
    osList_.clear();
    SetField(entry.m_sTitle, Value(title), kShortTextRoom);
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) Apply(child, entry);
    const bool passes =
        OsListHas(osList_, context_.osTag) || EqualsIgnoreAsciiCase(entry.m_sTitle, context_.programTitle);
    sink_.Entry(std::move(entry), osList_, passes);
  }

 private:
  // An attribute's value, valid until the next call.
  std::u16string_view Value(const pugi::xml_attribute& attribute) {
    Utf8ToUtf16(attribute.value(), value_);
    return value_;
  }

  void Apply(const pugi::xml_node& child, UpdateEntry& entry) {
    const Child kind = ChildKind(child.name());
    if (kind == Child::kNone) return;
    if (kind == Child::kDescription) return ChooseDescription(child, entry);
    ChildText(child, text_);
    switch (kind) {
      case Child::kType: entry.m_bType = TypeCode(text_, entry.m_bType); break;
      case Child::kHwid: AddHardwareEntry(child, entry); break;
      case Child::kOs: osList_ = text_; break;
      case Child::kVersion: SetField(entry.m_sVersion, text_, kShortTextRoom); break;
      case Child::kSize: entry.m_dwSize = static_cast<uint32_t>(DecimalNumber(text_)); break;
      case Child::kZipPath: SetField(entry.m_sPath, text_, kLongTextRoom); break;
      case Child::kPath: SetField(entry.m_sDestPath, text_, kLongTextRoom); break;
      case Child::kExecute: SetField(entry.m_sExe, text_, kShortTextRoom); break;
      case Child::kUninstall: SetField(entry.m_sUninstall, text_, kShortTextRoom); break;
      case Child::kPrePatch: SetField(entry.m_sPrepatch, text_, kShortTextRoom); break;
      case Child::kPostPatch: SetField(entry.m_sPostpatch, text_, kShortTextRoom); break;
      case Child::kIndex: entry.m_nIndex = DecimalNumber(text_); break;
      case Child::kReboot: entry.m_blNeedReboot = DecimalNumber(text_) == 1; break;
      case Child::kDowngradable: entry.m_blDowngradable = DecimalNumber(text_) == 1; break;
      case Child::kDependence: ReadDependences(text_, entry.m_nDependence); break;
      case Child::kAssistant: Assistant(entry); break;
      case Child::kDescription:
      case Child::kNone: break;
    }
  }

  void AddHardwareEntry(const pugi::xml_node& child, UpdateEntry& entry) {
    if (entry.m_aHWInfo.size() >= static_cast<size_t>(kMaxHWInfo)) return;  // the record holds no more
    HardwareEntry hw = entry.NewHardwareEntry();
    SetField(hw.m_sHWID, text_, kLongTextRoom);
    for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
      if (NameIs(a.name(), "version"))
        SetField(hw.m_sVersion, Value(a), kShortTextRoom);
      else if (NameIs(a.name(), "date"))
        SetField(hw.m_sDate, Value(a), kDateRoom);
    }
    entry.m_aHWInfo.push_back(std::move(hw));
  }

  // A description names its language and friendly title by position; its text is taken only
  // when it is used.
  void ChooseDescription(const pugi::xml_node& child, UpdateEntry& entry) {
    const pugi::xml_attribute language = child.first_attribute();
    const pugi::xml_attribute friendly = language.next_attribute();
    if (!friendly) return;
    const uint16_t number = static_cast<uint16_t>(DecimalNumber(Value(language)));
    const bool use = number == context_.langID || (number == 0x409 && entry.m_sDescription.empty());
    if (!use) return;
    SetField(entry.m_sFriendlyTitle, Value(friendly), kShortTextRoom);
    ChildText(child, text_);
    SetField(entry.m_sDescription, text_, kLongTextRoom);
  }

  void Assistant(UpdateEntry& entry) {
    std::u16string line = u"assistant: ";
    line += text_;
    line += u"[" + Utf16(std::to_string(text_.size()).c_str()) + u"]";
    sink_.DebugLine(line);
    if (!EqualsIgnoreAsciiCase(text_, u"-f")) return;
    line = u"Item ";
    line += entry.m_sTitle;
    line += u" Force Update!!!";
    sink_.DebugLine(line);
    entry.m_blForceUpdate = 1;
  }

  const CatalogueContext& context_;
  CatalogueSink& sink_;
  std::u16string text_;    // the current child's text
  std::u16string value_;   // the current attribute's value
  std::u16string osList_;  // the current entry's os list
};

CatalogueVerdict CheckDocument(const pugi::xml_node& root, const CatalogueContext& context) {
  if (std::string_view(root.name()) != "product") return CatalogueVerdict::kNotProduct;
  const pugi::xml_attribute name = root.first_attribute();
  if (!name) return CatalogueVerdict::kNoAttributes;
  if (!NameIs(name.name(), "name")) return CatalogueVerdict::kNotNamed;
  if (!EqualsIgnoreAsciiCase(Utf16(name.value()), context.product)) return CatalogueVerdict::kOtherProduct;
  return CatalogueVerdict::kRead;
}

// The "opt" attribute counts only as the second of exactly two.
std::optional<uint32_t> OptionOf(const pugi::xml_node& root) {
  const pugi::xml_attribute second = root.first_attribute().next_attribute();
  if (!second || second.next_attribute() || !NameIs(second.name(), "opt")) return std::nullopt;
  return static_cast<uint32_t>(DecimalNumber(Utf16(second.value())));
}

}  // namespace

CatalogueOutcome ReadCatalogue(const XmlNode& document, const CatalogueContext& context, CatalogueSink& sink) {
  CatalogueOutcome outcome;
  const pugi::xml_node root = document.raw();
  try {
    outcome.verdict = CheckDocument(root, context);
    if (outcome.verdict != CatalogueVerdict::kRead) return outcome;
    outcome.option = OptionOf(root);
    if (!root.first_child()) {
      outcome.verdict = CatalogueVerdict::kNoEntries;
      return outcome;
    }
    EntryReader reader(context, sink);
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
      if (child.first_child()) reader.Read(child);
  } catch (const std::bad_alloc&) {
    outcome.walkFailed = true;
  }
  return outcome;
}

const char16_t* VerdictText(CatalogueVerdict verdict) noexcept {
  switch (verdict) {
    case CatalogueVerdict::kRead: return u"read";
    case CatalogueVerdict::kNoEntries: return u"no entries";
    case CatalogueVerdict::kNotProduct: return u"the document element is not \"product\"";
    case CatalogueVerdict::kNoAttributes: return u"\"product\" has no attribute";
    case CatalogueVerdict::kNotNamed: return u"the first attribute of \"product\" is not \"name\"";
    case CatalogueVerdict::kOtherProduct: return u"the catalogue is for another product";
  }
  return u"";
}

}  // namespace kelvo
