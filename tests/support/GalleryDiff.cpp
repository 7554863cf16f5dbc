// Compares two gallery folders picture by picture and prints every picture that differs, is missing
// or is new, so that a change meant to keep the look can show that it did. Exits 1 when any differ.
// The end-to-end screenshots (e2e*/) are left out.
//
//   gallery_diff <before folder> <after folder>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QSet>
#include <QTextStream>

namespace {

QSet<QString> pictures(const QString& folder) {
    const QString root = QDir(folder).absolutePath();
    QSet<QString> found;
    QDirIterator it(root, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString name = base.relativeFilePath(it.next());
        // The end-to-end test's pictures are screenshots of the running application (a clock, a
        // cursor, real windows): they differ from run to run and are not compared.
        if (!name.startsWith(QLatin1String("e2e")))
            found.insert(name);
    }
    return found;
}

// How many pixels differ, or -1 when the sizes differ or a picture cannot be read.
qint64 differingPixels(const QString& before, const QString& after) {
    const QImage a = QImage(before).convertToFormat(QImage::Format_ARGB32);
    const QImage b = QImage(after).convertToFormat(QImage::Format_ARGB32);
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return -1;
    qint64 count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            count += lineA[x] != lineB[x] ? 1 : 0;
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        out << "usage: gallery_diff <before folder> <after folder>\n";
        return 2;
    }
    const QSet<QString> before = pictures(args[1]);
    const QSet<QString> after = pictures(args[2]);
    QStringList all = (before | after).values();
    all.sort();
    int differing = 0;
    for (const QString& name : all) {
        if (!after.contains(name)) {
            out << "missing  " << name << '\n';
        } else if (!before.contains(name)) {
            out << "new      " << name << '\n';
        } else {
            const qint64 pixels = differingPixels(args[1] + '/' + name, args[2] + '/' + name);
            if (pixels == 0)
                continue;
            if (pixels < 0)
                out << "resized  " << name << '\n';
            else
                out << "differs  " << name << " (" << pixels << " pixels)\n";
        }
        ++differing;
    }
    out << differing << " of " << all.size() << " pictures differ\n";
    return differing == 0 ? 0 : 1;
}
