#pragma once
// File names between the core's bytes and Qt's Unicode text. A Linux name
// need not be valid UTF-8 ("caf\xe9.mkv" from an old archive): the window
// shows it readable, with U+FFFD for each stray byte, and keeps its bytes
// beside the box that shows it, so that what it hands on is the real file.

#include <string>
#include <vector>

class QLineEdit;
class QMimeData;
class QUrl;

// Shows Name readable in Box and remembers its bytes with the text shown.
void SetNameBox(QLineEdit* Box, const std::string& Name);
// The remembered bytes while Box still shows their text; once the user
// has changed it, the text as UTF-8.
std::string NameBoxText(const QLineEdit* Box);

// The name a "file" URL carries, byte for byte from its percent-encoded
// path; "" for any other URL. A host other than none comes first as
// "//host", as QUrl::toLocalFile gives it.
std::string LocalFileName(const QUrl& Url);
// The local files dropped Data names, as bytes, in their order.
std::vector<std::string> DroppedFileNames(const QMimeData& Data);
// A "file" URL for the absolute name Name that keeps every byte of it.
QUrl LocalFileUrl(const std::string& Name);
