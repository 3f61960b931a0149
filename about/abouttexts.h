#pragma once
// The About window's texts and the addresses behind its links.

#include <QString>
#include <QUrl>

namespace verdaks::abouttexts {

QString caption();         // the maker's name after two blanks
QString description();     // Text3: the program and every mode
QString otherPrograms();   // Text1: the companion programs
QString licence();         // Text2: the licence agreement
QString contactLines();    // Label5, two lines
QString mailCaption();     // Label9
QString siteCaption();     // Label10
QString socialCaption();   // Label2
QString supportCaption();  // Label1

QUrl mailAddress();   // Label9: a new mail
QUrl programsPage();  // Label10
QUrl socialPage();    // Label2
QUrl supportPage();   // Label1

}  // namespace verdaks::abouttexts
