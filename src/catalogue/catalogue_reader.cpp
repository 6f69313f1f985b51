#include "catalogue/catalogue_reader.h"

#include <new>

#include "catalogue/catalogue_text.h"
#include "frame/text.h"

namespace kelvo {
namespace {

std::u16string Utf16(const char* utf8) { return Utf8ToUtf16(utf8); }

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The trimmed text of an entry's child. Most children hold one run of character data, which
// is trimmed in place; any other shape takes the general walk over all descendants.
std::u16string ChildText(const pugi::xml_node& child) {
  const pugi::xml_node only = child.first_child();
  const bool single = only && !only.next_sibling() &&
                      (only.type() == pugi::node_pcdata || only.type() == pugi::node_cdata);
  if (!single) return XmlNode(child).Text();
  std::string_view text = only.value();
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return Utf8ToUtf16(text);
}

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

Child ChildKind(const char* name) {
  struct Word {
    const char* word;
    Child kind;
  };
  static const Word kWords[] = {
      {"type", Child::kType},           {"hwid", Child::kHwid},
      {"os", Child::kOs},               {"version", Child::kVersion},
      {"size", Child::kSize},           {"zip-path", Child::kZipPath},
      {"path", Child::kPath},           {"execute", Child::kExecute},
      {"uninstall", Child::kUninstall}, {"pre-patch", Child::kPrePatch},
      {"post-patch", Child::kPostPatch}, {"description", Child::kDescription},
      {"index", Child::kIndex},         {"reboot", Child::kReboot},
      {"downgradable", Child::kDowngradable}, {"dependence", Child::kDependence},
      {"assistant", Child::kAssistant},
  };
  if (!*name) return Child::kNone;
  for (const Word& w : kWords)
    if (NameIs(name, w.word)) return w.kind;
  return Child::kNone;
}

uint8_t TypeCode(std::u16string_view text, uint8_t current) {
  if (EqualsIgnoreAsciiCase(text, u"driver")) return ITEMTYPE_DRIVER;
  if (EqualsIgnoreAsciiCase(text, u"AP")) return ITEMTYPE_AP;
  if (EqualsIgnoreAsciiCase(text, u"BIOS")) return ITEMTYPE_BIOS;
  if (EqualsIgnoreAsciiCase(text, u"Hotfix")) return ITEMTYPE_HOTFIX;
  return current;
}

void AddHardwareEntry(const pugi::xml_node& child, std::u16string&& text, UpdateEntry& entry) {
  if (entry.m_aHWInfo.size() >= static_cast<size_t>(kMaxHWInfo)) return;  // the record holds no more
  HardwareEntry hw;
  hw.m_sHWID = FieldCut(std::move(text), kLongTextRoom);
  for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
    if (NameIs(a.name(), "version"))
      hw.m_sVersion = FieldCut(Utf8ToUtf16(a.value()), kShortTextRoom);
    else if (NameIs(a.name(), "date"))
      hw.m_sDate = FieldCut(Utf8ToUtf16(a.value()), kDateRoom);
  }
  entry.m_aHWInfo.push_back(std::move(hw));
}

void ChooseDescription(const pugi::xml_node& child, uint32_t langID, UpdateEntry& entry) {
  const pugi::xml_attribute language = child.first_attribute();
  const pugi::xml_attribute friendly = language.next_attribute();
  if (!friendly) return;  // a description names its language and friendly title
  const uint16_t number = static_cast<uint16_t>(DecimalNumber(Utf16(language.value())));
  const bool use = number == langID || (number == 0x409 && entry.m_sDescription.empty());
  if (!use) return;
  entry.m_sFriendlyTitle = FieldCut(Utf8ToUtf16(friendly.value()), kShortTextRoom);
  entry.m_sDescription = FieldCut(ChildText(child), kLongTextRoom);
}

class EntryReader {
 public:
  EntryReader(const CatalogueContext& context, CatalogueSink& sink) : context_(context), sink_(sink) {}

  void Read(const pugi::xml_node& element) {
    const pugi::xml_attribute title = element.first_attribute();
    if (!title) return;  // an entry is known by its title
    UpdateEntry entry;
    std::u16string osList;
    entry.m_sTitle = FieldCut(Utf8ToUtf16(title.value()), kShortTextRoom);
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
      Apply(child, entry, osList);
    const bool passes =
        OsListHas(osList, context_.osTag) || EqualsIgnoreAsciiCase(entry.m_sTitle, context_.programTitle);
    sink_.Entry(std::move(entry), osList, passes);
  }

 private:
  void Apply(const pugi::xml_node& child, UpdateEntry& entry, std::u16string& osList) {
    const Child kind = ChildKind(child.name());
    if (kind == Child::kNone) return;
    if (kind == Child::kDescription) return ChooseDescription(child, context_.langID, entry);
    std::u16string text = ChildText(child);
    switch (kind) {
      case Child::kType: entry.m_bType = TypeCode(text, entry.m_bType); break;
      case Child::kHwid: AddHardwareEntry(child, std::move(text), entry); break;
      case Child::kOs: osList = std::move(text); break;
      case Child::kVersion: entry.m_sVersion = FieldCut(std::move(text), kShortTextRoom); break;
      case Child::kSize: entry.m_dwSize = static_cast<uint32_t>(DecimalNumber(text)); break;
      case Child::kZipPath: entry.m_sPath = FieldCut(std::move(text), kLongTextRoom); break;
      case Child::kPath: entry.m_sDestPath = FieldCut(std::move(text), kLongTextRoom); break;
      case Child::kExecute: entry.m_sExe = FieldCut(std::move(text), kShortTextRoom); break;
      case Child::kUninstall: entry.m_sUninstall = FieldCut(std::move(text), kShortTextRoom); break;
      case Child::kPrePatch: entry.m_sPrepatch = FieldCut(std::move(text), kShortTextRoom); break;
      case Child::kPostPatch: entry.m_sPostpatch = FieldCut(std::move(text), kShortTextRoom); break;
      case Child::kDescription: break;
      case Child::kIndex: entry.m_nIndex = DecimalNumber(text); break;
      case Child::kReboot: entry.m_blNeedReboot = DecimalNumber(text) == 1; break;
      case Child::kDowngradable: entry.m_blDowngradable = DecimalNumber(text) == 1; break;
      case Child::kDependence: ReadDependences(text, entry.m_nDependence); break;
      case Child::kAssistant: Assistant(text, entry); break;
      case Child::kNone: break;
    }
  }

  void Assistant(const std::u16string& text, UpdateEntry& entry) {
    sink_.DebugLine(u"assistant: " + text + u"[" + Utf16(std::to_string(text.size()).c_str()) + u"]");
    if (!EqualsIgnoreAsciiCase(text, u"-f")) return;
    sink_.DebugLine(u"Item " + entry.m_sTitle + u" Force Update!!!");
    entry.m_blForceUpdate = 1;
  }

  const CatalogueContext& context_;
  CatalogueSink& sink_;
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
