// The files of the page of `kohmap report` (kohmap/report/), built into the
// program by cmake/EmbedFiles.cmake. ReportPage() holds the markers @TITLE@,
// @CSS@, @DATA@ and @SCRIPT@ that RenderReport fills.
#ifndef KOHPORT_KOHMAP_REPORTASSETS_H
#define KOHPORT_KOHMAP_REPORTASSETS_H

#include <string_view>

namespace kohmap {

std::string_view ReportPage();    // report.html
std::string_view ReportStyle();   // report.css
std::string_view ReportScript();  // report.js

}  // namespace kohmap

#endif
