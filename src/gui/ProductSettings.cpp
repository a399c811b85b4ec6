/*
 * Supplies the program's About text, its contact and web links, and the place of its help pages.
 * Addresses and install folders come from build macros, while the help search also tries folders
 * worked out from where the program runs.
 */
#include "ProductSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace tolmira {

namespace {

constexpr char kHelpContents[] = "index.html";

QStringList HelpFolders() {
  // Needs the application object to exist, since Qt gives an empty path without one.
  const QString programFolder = QCoreApplication::applicationDirPath();
  return {programFolder + "/help", programFolder + "/../" TOLMIRA_HELP_SUBDIR,
          TOLMIRA_INSTALL_PREFIX "/" TOLMIRA_HELP_SUBDIR, TOLMIRA_BUILD_HELP_DIR};
}

}  // namespace

std::string AboutText() { return std::string(kAboutHeading) + "\r\r" + kRightsNotice; }

std::string ContactAddress() { return TOLMIRA_CONTACT_ADDRESS; }

std::string WebPageAddress() { return TOLMIRA_WEB_PAGE; }

QUrl ContactUrl() {
  // Joined as they are, without encoding.
  const std::string text = "mailto:" + ContactAddress() + "?subject=" + kMailSubject;
  return QUrl(QString::fromStdString(text), QUrl::TolerantMode);
}

QUrl WebPageUrl() { return QUrl(QString::fromStdString(WebPageAddress()), QUrl::TolerantMode); }

QString HelpContentsFile() {
  for (const QString& folder : HelpFolders()) {
    QFileInfo contents(QDir(folder), kHelpContents);
    // A folder called index.html does not count. The cleaned path has no "..": /opt/bin/../share
    // becomes /opt/share.
    if (contents.isFile()) return QDir::cleanPath(contents.absoluteFilePath());
  }
  return {};
}

QUrl HelpContentsUrl() {
  const QString file = HelpContentsFile();
  return file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file);
}

}  // namespace tolmira
