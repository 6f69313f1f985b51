// One entry of the generated catalogues of the benchmarks, shaped like the maker's: every text
// child, four hardware ids and three descriptions.
#pragma once

#include <string>

// Joins one item element from fixed text and the index, which goes into the title, version, size,
// paths, hardware ids and descriptions so that entries differ. The caller supplies the enclosing
// product element and the encoding.
inline std::string GeneratedCatalogueEntry(int index) {
  const std::string n = std::to_string(index);
  std::string xml = "<item title=\"Update " + n + "\"><type>driver</type><os>Win7,Win7(64),Win10,Win10(64)</os>";
  xml += "<version>10.1." + n + ".7</version><size>" + std::to_string(1048576 + index) + "</size>";
  xml += "<zip-path>/pub/Varnik/Patchline/Patch/Update_" + n + ".zip</zip-path>";
  xml += "<path>C:\\Kelvo\\Update\\Update_" + n + ".zip</path><execute>Setup.exe /s</execute>";
  xml += "<uninstall>Uninstall.exe /q</uninstall><pre-patch>pre.cmd</pre-patch><post-patch>post.cmd</post-patch>";
  // The last digit of the device part is h, so ids stay distinct across entries: index 12 gives
  // A120 to A123. The ampersands are written already escaped.
  for (int h = 0; h < 4; ++h)
    xml += "<hwid version=\"10.1.0." + std::to_string(h) + "\" date=\"07/04/2016\">PCI\\VEN_8086&amp;DEV_A" + n +
           std::to_string(h) + "&amp;SUBSYS_00000000</hwid>";
  xml += "<description lang=\"1028\" title=\"TW " + n + "\">Traditional Chinese description of update " + n +
         ".</description>";
  xml += "<description lang=\"1033\" title=\"Update " + n +
         " for the chipset\">Improves the stability and power "
         "management of the chipset; recommended for every machine of this model.</description>";
  xml += "<description lang=\"1041\" title=\"JP " + n + "\">Japanese description of update " + n + ".</description>";
  // The index element repeats the argument as it is, so it starts at 0 if the caller does.
  xml += "<index>" + n + "</index><reboot>1</reboot><downgradable>0</downgradable><dependence>1,2,3</dependence>";
  xml += "<assistant>none</assistant></item>\r\n";
  return xml;
}
