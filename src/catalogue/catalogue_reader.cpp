#include "catalogue/catalogue_reader.h"

#include <algorithm>
#include <initializer_list>
#include <new>

#include "catalogue/catalogue_text.h"
#include "frame/text.h"

namespace kelvo {
namespace {

std::u16string Utf16(const char* utf8) { return Utf8ToUtf16(utf8); }

// Stores the part of the UTF-8 `text` that the field of `room` units keeps, converted straight
// into the entry's arena at its exact length.
void SetField(EntryText& field, std::string_view text, size_t room) {
  char16_t units[kLongTextRoom];
  const size_t keep = std::min(room, kLongTextRoom) - 2;  // a field keeps room - 2 characters
  // A new text of the exact length, moved in, takes no more of the arena than it needs.
  field = EntryText(units, Utf8ToUtf16(text, units, keep), field.get_allocator());
}

// Names are compared ignoring ASCII case with words written in small letters; a non-ASCII
// character equals only itself, so the UTF-8 bytes can be compared directly with the words.
char Folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool NameIs(std::string_view name, std::string_view word) {
  if (name.size() != word.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (Folded(name[i]) != word[i]) return false;
  return true;
}

// The same for a name as the parser keeps it, terminated, which spares measuring it first
// (the terminator never equals a letter of the word).
bool NameIs(const char* name, std::string_view word) {
  for (size_t i = 0; i < word.size(); ++i)
    if (Folded(name[i]) != word[i]) return false;
  return name[word.size()] == '\0';
}

// Most entries name a few hardware ids.
constexpr size_t kUsualHardwareEntries = 4;

enum class Child {
  kNone, kType, kHwid, kOs, kVersion, kSize, kZipPath, kPath, kExecute, kUninstall, kPrePatch, kPostPatch,
  kDescription, kIndex, kReboot, kDowngradable, kDependence, kAssistant, kSha256,
};

// Every child of every entry passes here, so only the words that share the name's first
// letter are compared.
Child ChildKind(const char* name) {
  struct Word {
    std::string_view word;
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
    case 's': return pick({{"size", Child::kSize}, {"sha256", Child::kSha256}});
    case 't': return pick({{"type", Child::kType}});
    case 'u': return pick({{"uninstall", Child::kUninstall}});
    case 'v': return pick({{"version", Child::kVersion}});
    case 'z': return pick({{"zip-path", Child::kZipPath}});
    default: return Child::kNone;
  }
}

uint8_t TypeCode(std::string_view text, uint8_t current) {
  if (NameIs(text, "driver")) return ITEMTYPE_DRIVER;
  if (NameIs(text, "ap")) return ITEMTYPE_AP;
  if (NameIs(text, "bios")) return ITEMTYPE_BIOS;
  if (NameIs(text, "hotfix")) return ITEMTYPE_HOTFIX;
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
    SetField(entry.m_sTitle, title.value(), kShortTextRoom);
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) Apply(child, entry);
    const bool passes =
        OsListHas(osList_, context_.osTag) || EqualsIgnoreAsciiCase(entry.m_sTitle, context_.programTitle);
    sink_.Entry(std::move(entry), osList_, passes);
  }

 private:
  // Texts go from UTF-8 straight into their fields; only the few that are read as UTF-16
  // are converted whole.
  void Apply(const pugi::xml_node& child, UpdateEntry& entry) {
    const Child kind = ChildKind(child.name());
    if (kind == Child::kNone) return;
    if (kind == Child::kDescription) return ChooseDescription(child, entry);
    const std::string_view text = XmlNode(child).TrimmedText(spill_);
    switch (kind) {
      case Child::kType: entry.m_bType = TypeCode(text, entry.m_bType); break;
      case Child::kHwid: AddHardwareEntry(child, text, entry); break;
      case Child::kOs: Utf8ToUtf16(text, osList_); break;
      case Child::kVersion: SetField(entry.m_sVersion, text, kShortTextRoom); break;
      case Child::kSize: entry.m_dwSize = static_cast<uint32_t>(DecimalNumber(text)); break;
      case Child::kZipPath: SetField(entry.m_sPath, text, kLongTextRoom); break;
      case Child::kPath: SetField(entry.m_sDestPath, text, kLongTextRoom); break;
      case Child::kExecute: SetField(entry.m_sExe, text, kShortTextRoom); break;
      case Child::kUninstall: SetField(entry.m_sUninstall, text, kShortTextRoom); break;
      case Child::kPrePatch: SetField(entry.m_sPrepatch, text, kShortTextRoom); break;
      case Child::kPostPatch: SetField(entry.m_sPostpatch, text, kShortTextRoom); break;
      case Child::kIndex: entry.m_nIndex = DecimalNumber(text); break;
      case Child::kReboot: entry.m_blNeedReboot = DecimalNumber(text) == 1; break;
      case Child::kDowngradable: entry.m_blDowngradable = DecimalNumber(text) == 1; break;
      case Child::kDependence:
        Utf8ToUtf16(text, text_);
        ReadDependences(text_, entry.m_nDependence);
        break;
      case Child::kAssistant:
        Utf8ToUtf16(text, text_);
        Assistant(entry);
        break;
      case Child::kSha256: ReadDigest(text, entry); break;
      case Child::kDescription:
      case Child::kNone: break;
    }
  }

  void AddHardwareEntry(const pugi::xml_node& child, std::string_view text, UpdateEntry& entry) {
    if (entry.m_aHWInfo.size() >= static_cast<size_t>(kMaxHWInfo)) return;  // the record holds no more
    // The arena never takes back what a growing list gives up: room for a usual entry's few
    // ids at once wastes less than growing one by one.
    if (entry.m_aHWInfo.empty()) entry.m_aHWInfo.reserve(kUsualHardwareEntries);
    HardwareEntry& hw = entry.m_aHWInfo.emplace_back(entry.texts());  // its texts in the arena too
    SetField(hw.m_sHWID, text, kLongTextRoom);
    for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
      if (NameIs(a.name(), "version"))
        SetField(hw.m_sVersion, a.value(), kShortTextRoom);
      else if (NameIs(a.name(), "date"))
        SetField(hw.m_sDate, a.value(), kDateRoom);
    }
  }

  // A description names its language and friendly title by position; its text is taken only
  // when it is used.
  void ChooseDescription(const pugi::xml_node& child, UpdateEntry& entry) {
    const pugi::xml_attribute language = child.first_attribute();
    const pugi::xml_attribute friendly = language.next_attribute();
    if (!friendly) return;
    const uint16_t number = static_cast<uint16_t>(DecimalNumber(std::string_view(language.value())));
    const bool use = number == context_.langID || (number == 0x409 && entry.m_sDescription.empty());
    if (!use) return;
    SetField(entry.m_sFriendlyTitle, friendly.value(), kShortTextRoom);
    SetField(entry.m_sDescription, XmlNode(child).TrimmedText(spill_), kLongTextRoom);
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

  // A digest that is not 64 hex digits is kept as such, so that nothing can match it.
  void ReadDigest(std::string_view text, UpdateEntry& entry) {
    entry.m_sha256 = ParsePackageDigest(text);
    if (entry.m_sha256.state != PackageDigest::State::kMalformed) return;
    std::u16string line = u"Item ";
    line += entry.m_sTitle;
    line += u": its sha256 text is not 64 hexadecimal digits, so no download matches it";
    sink_.DebugLine(line);
  }

  const CatalogueContext& context_;
  CatalogueSink& sink_;
  std::string spill_;      // the current child's text when it is not one run of character data
  std::u16string text_;    // the current child's text, for the rules that read UTF-16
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
    for (pugi::xml_node child = root.first_child(); child;) {
      const pugi::xml_node next = child.next_sibling();
      if (child.first_child()) reader.Read(child);
      if (context.takeEntriesOut) pugi::xml_node(root).remove_child(child);
      child = next;
    }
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
