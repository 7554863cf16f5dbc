// Feeds arbitrary bytes to the SVG sanitiser. The document comes from the network, so no input may
// crash it or hang it, nor make it take much memory (fuzz_svg_sanitizer.options bounds each
// allocation: entities expanded while reading would pass it); what it writes must be well-formed,
// name nothing outside itself (an href is "#id" or a data: picture in plain base64, no processing
// instruction, document type or comment), and come out unchanged when sanitised again.

#include "platform/imaging/SvgSanitizer.h"

#include <QXmlStreamReader>

#include <cstdint>

namespace {
void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

constexpr qsizetype maxBytes = qsizetype(1) << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray svg = SvgSanitizer::sanitize(input, maxBytes);
    if (svg.isEmpty())
        return 0;
    check(svg.size() <= maxBytes);
    check(SvgSanitizer::sanitize(svg, maxBytes) == svg);

    QXmlStreamReader reader(svg);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                const QStringView name = attribute.qualifiedName();
                if (name.sliced(name.lastIndexOf(u':') + 1) != QLatin1String("href"))
                    continue;
                const QStringView value = attribute.value().trimmed();
                check(value.startsWith(u'#') || value.startsWith(QLatin1String("data:;base64,")));
            }
            break;
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::EntityReference:
            check(false);
            break;
        default:
            break;
        }
    }
    check(!reader.hasError());
    return 0;
}
