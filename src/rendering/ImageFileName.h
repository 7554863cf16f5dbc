#pragma once

#include <QString>
#include <QUrl>

// File names for answer images written to disk. The name comes from the address's last path
// component, which the answer controls, so it is cleaned first: no folder parts, no control
// characters, no hidden or empty names, a bounded length and the ".png" suffix of the data that
// is written.
namespace ImageFileName {
QString fromUrl(const QUrl& url, const QString& fallback);
} // namespace ImageFileName
