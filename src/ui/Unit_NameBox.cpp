#include "Unit_NameBox.h"

#include <QByteArray>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QVariant>

#include "Unit_Application.h"
#include "support/Unit_Text.h"

namespace {

// Dynamic properties: the box itself carries its name, so that no map of
// boxes can outlive one of them.
constexpr const char* NameBytesProperty = "quellmarkNameBytes";
constexpr const char* NameShownProperty = "quellmarkNameShown";

} // namespace

void SetNameBox(QLineEdit* Box, const std::string& Name) {
    const QString Shown = QStr(ReadableUtf8(Name));
    Box->setProperty(NameBytesProperty, QByteArray::fromStdString(Name));
    Box->setProperty(NameShownProperty, Shown);
    Box->setText(Shown);
}

std::string NameBoxText(const QLineEdit* Box) {
    const QVariant Bytes = Box->property(NameBytesProperty);
    if (Bytes.isValid() && Box->property(NameShownProperty).toString() == Box->text())
        return Bytes.toByteArray().toStdString();
    return StdStr(Box->text());
}

std::string LocalFileName(const QUrl& Url) {
    if (!Url.isLocalFile())
        return {};
    // The fully encoded form keeps a byte that is no UTF-8 as "%E9", where
    // every decoded form has made it U+FFFD.
    const QByteArray Path =
        QByteArray::fromPercentEncoding(Url.path(QUrl::FullyEncoded).toLatin1());
    const QString Host = Url.host();
    return (Host.isEmpty() ? std::string() : "//" + StdStr(Host)) + Path.toStdString();
}

std::vector<std::string> DroppedFileNames(const QMimeData& Data) {
    std::vector<std::string> Names;
    for (const QUrl& Url : Data.urls())
        if (Url.isLocalFile())
            Names.push_back(LocalFileName(Url));
    return Names;
}

QUrl LocalFileUrl(const std::string& Name) {
    if (Name.empty())
        return {};
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(Name).toPercentEncoding("/"),
                             QUrl::StrictMode);
}
