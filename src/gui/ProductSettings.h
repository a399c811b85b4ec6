#pragma once

#include <QString>
#include <QUrl>
#include <string>

// What the product says about itself and where it points the user: the one
// place for the title, the About text, the contact and web addresses (set at
// build time) and the help pages.
namespace tolmira {

inline constexpr char kApplicationTitle[] = "Tolmira - 1.0";
inline constexpr char kAboutHeading[] = "Tolmira 1.0";
inline constexpr char kRightsNotice[] =
    "Copyright (C) the Tolmira developers. Free software, given as it is, without any warranty.";
inline constexpr char kMailSubject[] = "Tolmira";

// "Tolmira 1.0", two carriage returns and the rights notice.
std::string AboutText();

std::string ContactAddress();
std::string WebPageAddress();
// "mailto:", the address, "?subject=" and the subject, as one text.
QUrl ContactUrl();
QUrl WebPageUrl();

// The help contents: index.html of the first of these folders that has it:
// help/ beside the program (the build folder), the install beside the
// program (../share/...), the configured install prefix, and the build
// folder's help/ for the tests and tools built there; empty when none has it.
QString HelpContentsFile();
QUrl HelpContentsUrl();

}  // namespace tolmira
