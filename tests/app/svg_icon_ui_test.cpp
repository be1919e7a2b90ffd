// The application's icons as its own engine draws them: every image of the program, at the sizes
// and pixel ratios the window asks for, looks as Qt's SVG engine would draw it, and a file that
// is not SVG draws nothing instead of failing.
#include "ui/Images.h"
#include "ui/SvgIconEngine.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmor;

namespace {

// Reads the names from the compiled-in resources, so a new image is tested without being listed
// here. chopped(4) drops the extension: "play.svg" becomes "play".
QStringList applicationImages() {
    QStringList names;
    for (const QString &file :
         QDir(QStringLiteral(":/images")).entryList({QStringLiteral("*.svg")}))
        names << file.chopped(4);
    return names;
}

// Asks for a pixel more than half opaque, so a faint trace does not count as a drawing. An empty
// image has no pixels and gives false.
bool hasOpaquePixel(const QImage &image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                return true;
    return false;
}

TEST(SvgIcons, EveryImageLooksAsQtsOwnEngineDrawsIt) {
    const QStringList names = applicationImages();
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_GE(names.size(), 20) << "the images are compiled into the program";
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QIcon ours = Images::imageNamed(name);
        const QIcon qts(QStringLiteral(":/images/%1.svg").arg(name));
        ASSERT_FALSE(ours.isNull());
        for (const int side : {16, 24, 48}) {
            for (const qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE(QStringLiteral("%1 px at %2x").arg(side).arg(ratio).toStdString());
                const QPixmap drawn = ours.pixmap(QSize(side, side), ratio);
                // QImage compares formats as well as pixels, so both sides are converted to the
                // same one.
                const QImage image = drawn.toImage().convertToFormat(QImage::Format_ARGB32);
                // The size is in device pixels: 24 px at a ratio of 2 gives an image of 48x48.
                EXPECT_EQ(image.size(), QSize(side, side) * ratio);
                EXPECT_EQ(drawn.devicePixelRatio(), ratio);
                EXPECT_TRUE(hasOpaquePixel(image));
                const QImage expected = qts.pixmap(QSize(side, side), ratio)
                                            .toImage()
                                            .convertToFormat(QImage::Format_ARGB32);
                // Exact equality with no tolerance, so a shift of a single pixel fails.
                EXPECT_EQ(image, expected);
            }
        }
        // Two checks belong together: the disabled image must differ from the normal one and equal
        // what Qt makes for its own icon.
        const QImage disabled = ours.pixmap(24, QIcon::Disabled).toImage();
        EXPECT_NE(disabled.convertToFormat(QImage::Format_ARGB32),
                  ours.pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32))
            << "a disabled button's icon is the style's greyed image";
        EXPECT_EQ(disabled.convertToFormat(QImage::Format_ARGB32),
                  qts.pixmap(24, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(SvgIcons, ADisabledIconFollowsANewPalette) {
    const QIcon ours = Images::imageNamed(QStringLiteral("play"));
    const QIcon qts(QStringLiteral(":/images/play.svg"));
    const auto disabled = [](const QIcon &icon) {
        return icon.pixmap(24, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // Drawn once before the palette changes, so an image kept from this call and wrongly reused
    // would show up below.
    const QImage before = disabled(ours);
    const QPalette original = QGuiApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Disabled, QPalette::Window, QColor(20, 30, 40));
    QGuiApplication::setPalette(dark);
    const QImage after = disabled(ours);
    // Qt's icon must be drawn while the dark palette is still set, or it would be the wrong
    // measure.
    const QImage expected = disabled(qts);
    // The palette belongs to the whole application, so it is put back for the tests that follow.
    QGuiApplication::setPalette(original);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, expected);
}

TEST(SvgIcons, AFileThatIsNotSvgDrawsNothing) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("broken.svg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Breaks off inside a tag, so it is not well-formed XML.
    file.write("<svg><path d=");
    file.close();
    // QIcon takes ownership of the engine. A null pixmap and a fully transparent one both pass the
    // check below.
    const QImage image = QIcon(new SvgIconEngine(path)).pixmap(24).toImage();
    EXPECT_FALSE(hasOpaquePixel(image));
}

} // namespace
