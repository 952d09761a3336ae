// Draws the window's and the dialogs' pictures into resources/Images/.
// Built and run by scripts/draw_pictures.sh; the PNGs are checked in, so the
// build never needs this program.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

const QColor kInk(220, 230, 230);
const QColor kBody(70, 74, 78);
const QColor kBodyEdge(150, 160, 165);
const QColor kAccent(102, 255, 255);
const QColor kWarm(250, 100, 0);
const QColor kBlue(51, 102, 255);
const QColor kRed(255, 34, 17);

// Sizes are in pixels, not points, so the text keeps its size in the pictures whatever DPI the
// platform reports.
QFont font(int px, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Renders draw onto a transparent canvas of w by h pixels and writes it as a PNG. On a failed
// write it reports to stderr and returns false instead of exiting, so main can go on with the
// other pictures.
bool save(const QString &path, int w, int h, const std::function<void(QPainter &)> &draw)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the fill has to come before any painting.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
    // Ends painting by hand, because p would otherwise stay active on img until the function
    // returns, which is after the save.
    p.end();
    // A directory that cannot be made shows up as a failed save just below.
    QDir().mkpath(QFileInfo(path).path());
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), w, h);
    return true;
}

// A unit seen from the front: rounded body, antenna stubs, a screen.
void unit(QPainter &p, const QRectF &r, const QString &name, bool receiver)
{
    p.setPen(QPen(kBodyEdge, 2));
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kBody.lighter(130));
    g.setColorAt(1, kBody);
    p.setBrush(g);
    p.drawRoundedRect(r, 8, 8);
    // antennas
    p.setBrush(kBodyEdge);
    const qreal aw = 6;
    // The stubs are centred a fifth of the width in from either side. They start 22 px above the
    // body and are 24 px tall, so they overlap its edge by 2 px and leave no gap. Callers must
    // keep 22 px free above r.
    p.drawRoundedRect(QRectF(r.left() + r.width() * 0.2 - aw / 2, r.top() - 22, aw, 24), 3, 3);
    p.drawRoundedRect(QRectF(r.right() - r.width() * 0.2 - aw / 2, r.top() - 22, aw, 24), 3, 3);
    // front screen
    QRectF screen(r.left() + 10, r.top() + 10, r.width() - 20, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 30, 35));
    p.drawRoundedRect(screen, 3, 3);
    p.setPen(kAccent);
    p.setFont(font(10, true));
    p.drawText(screen, Qt::AlignCenter, name);
    // side badge
    p.setPen(receiver ? kAccent : kWarm);
    p.setFont(font(12, true));
    p.drawText(QRectF(r.left(), r.bottom() - 24, r.width(), 20), Qt::AlignCenter, receiver ? "RX" : "TX");
}

// Draws an 18 by 12 px connector centred on at; the label's box starts 8 px below that point and
// ends 20 px below it.
void port(QPainter &p, const QPointF &at, const QString &label)
{
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(30, 30, 30));
    p.drawRoundedRect(QRectF(at.x() - 9, at.y() - 6, 18, 12), 2, 2);
    p.setFont(font(9));
    p.drawText(QRectF(at.x() - 30, at.y() + 8, 60, 12), Qt::AlignCenter, label);
}

void arrow(QPainter &p, const QPointF &from, const QPointF &to, const QColor &c)
{
    p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    // This line runs backwards, from the tip to the tail. setLength and setAngle keep a line's
    // first point, so the two copies stay fixed at the tip and become 9 px barbs, 28 degrees to
    // either side of the shaft.
    QLineF l(to, from);
    QLineF a = l;
    a.setLength(9);
    a.setAngle(l.angle() + 28);
    QLineF b = l;
    b.setLength(9);
    b.setAngle(l.angle() - 28);
    p.drawLine(a);
    p.drawLine(b);
}

void caption(QPainter &p, const QRectF &r, const QString &text, const QColor &c = kInk)
{
    p.setPen(c);
    p.setFont(font(11, true));
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, text);
}

// A receiver with a monitor on its output.
void rxPairing(QPainter &p, int w, int h, const QString &output)
{
    QRectF body(12, 34, 70, 60);
    unit(p, body, "PAIR", true);
    // x 47 is the middle of the body (12 + 70 / 2). y 102 puts the port's top at 96, 2 px under
    // the body's bottom edge at 94.
    port(p, QPointF(47, 102), output);
    QRectF monitor(w - 72, 24, 62, 44);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(15, 25, 30));
    p.drawRoundedRect(monitor, 3, 3);
    p.drawLine(QPointF(monitor.center().x(), monitor.bottom()), QPointF(monitor.center().x(), monitor.bottom() + 8));
    p.drawLine(QPointF(monitor.center().x() - 12, monitor.bottom() + 8),
               QPointF(monitor.center().x() + 12, monitor.bottom() + 8));
    p.setPen(kAccent);
    p.setFont(font(8));
    p.drawText(monitor.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, "Adding\nDoskXXXX");
    arrow(p, QPointF(58, 100), QPointF(monitor.left() - 2, monitor.bottom() - 6), kAccent);
    // The vertical positions here are fixed numbers, so h plays no part; the macro quiets the
    // unused-parameter warning.
    Q_UNUSED(h);
}

// A transmitter with the pair button pressed by a paper clip.
void txPairing(QPainter &p, int w, int h, const QString &name)
{
    QRectF body(25, 50, w - 50, 120);
    unit(p, body, name, false);
    port(p, QPointF(body.left() + 28, body.bottom() - 40), "USB");
    port(p, QPointF(body.right() - 28, body.bottom() - 40), "SDI");
    // The clip and the arrow are placed relative to this point. With w 171 the body spans x 25 to
    // 146 and y 50 to 170, which puts the button at (85.5, 114).
    const QPointF button(body.center().x(), body.bottom() - 56);
    p.setPen(QPen(kWarm, 2));
    p.setBrush(QColor(30, 30, 30));
    p.drawEllipse(button, 5, 5);
    p.setFont(font(9, true));
    p.drawText(QRectF(button.x() - 30, button.y() + 6, 60, 12), Qt::AlignCenter, "PAIR");
    // paper clip coming from below
    QPainterPath clip;
    clip.moveTo(button.x(), button.y() + 30);
    clip.lineTo(button.x(), h - 32);
    // The rectangle's right-hand middle is where the line above ended, so a sweep of -180 degrees,
    // clockwise in Qt, carries on round the bottom to the left side. With h 251 the wire goes down
    // at x 85.5 to y 219, turns at 233 and climbs at x 71.5 to 166.
    clip.arcTo(QRectF(button.x() - 14, h - 46, 14, 28), 0, -180);
    clip.lineTo(button.x() - 14, button.y() + 52);
    p.setPen(QPen(kInk, 2.2));
    // The button's dark brush is still set, and drawPath would fill the bend with it.
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
    arrow(p, QPointF(button.x() + 18, button.y() + 48), QPointF(button.x() + 6, button.y() + 10), kWarm);
    caption(p, QRectF(0, 4, w, 36), "Press Pair Mode\nwith a paper clip", kWarm);
}

// Power off, then hold reset while powering on.
void update(QPainter &p, int w, int h, const QString &name, bool receiver)
{
    QRectF body(20, 40, w - 40, 90);
    unit(p, body, name, receiver);
    port(p, QPointF(body.left() + 30, body.bottom() - 30), "PWR");
    port(p, QPointF(body.right() - 30, body.bottom() - 30), "USB");
    const QPointF reset(body.center().x(), body.bottom() - 36);
    p.setPen(QPen(kWarm, 2));
    p.setBrush(QColor(30, 30, 30));
    p.drawEllipse(reset, 5, 5);
    p.setFont(font(9, true));
    p.drawText(QRectF(reset.x() - 30, reset.y() + 6, 60, 12), Qt::AlignCenter, "RESET");
    // The caption gets the space left under the body, less a 2 px margin: with h 181 the body ends
    // at 130 and the box runs from 138 to 179.
    caption(p, QRectF(0, body.bottom() + 8, w, h - body.bottom() - 10),
            "1. Power off\n2. Hold RESET and power on", kInk);
}

// Draws a label with the serial ringed in blue and the revision in red. An empty rev leaves out
// both the revision text and its ring.
void sticker(QPainter &p, const QRectF &r, const QString &serial, const QString &rev)
{
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(240, 240, 235));
    p.drawRoundedRect(r, 4, 4);
    p.setPen(QColor(30, 30, 30));
    p.setFont(font(9, true));
    p.drawText(r.adjusted(6, 4, -6, 0), Qt::AlignLeft | Qt::AlignTop, "DOSK");
    p.setFont(font(9));
    // The rings at the end are drawn round these same two boxes, so a change here moves text and
    // ring together.
    const QRectF sn(r.left() + 6, r.top() + 20, r.width() * 0.62, 16);
    const QRectF rv(r.left() + r.width() * 0.68, r.top() + 20, r.width() * 0.28, 16);
    p.drawText(sn, Qt::AlignLeft | Qt::AlignVCenter, "S/N " + serial);
    if (!rev.isEmpty())
        p.drawText(rv, Qt::AlignLeft | Qt::AlignVCenter, rev);
    // barcode
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    for (int i = 0; i < 30; ++i) {
        const qreal x = r.left() + 6 + i * (r.width() - 12) / 30.0;
        // The gaps depend on the serial's length, not its digits, so the bars encode nothing. With
        // eight digits, i = 1 gives 15 % 3 = 0 and is skipped, as is every third bar after it: 20
        // of 30 are drawn.
        if ((i * 7 + serial.size()) % 3 != 0)
            p.drawRect(QRectF(x, r.bottom() - 16, (i % 2) ? 1.5 : 2.5, 11));
    }
    // Without this the rings would be filled and cover the text inside them.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBlue, 2));
    p.drawEllipse(sn.adjusted(-4, -3, 4, 3));
    if (!rev.isEmpty()) {
        p.setPen(QPen(kRed, 2));
        p.drawEllipse(rv.adjusted(-4, -3, 2, 3));
    }
}

// Scales the arcs, the text and its left edge from h, so one routine serves both wide logos and
// the square icon.
void logo(QPainter &p, int w, int h, const QString &word, const QColor &mark)
{
    // three arcs of a radio link beside the word
    const QPointF c(h * 0.45, h * 0.62);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        p.setPen(QPen(mark, 4, Qt::SolidLine, Qt::RoundCap));
        const qreal r = i * h * 0.14;
        // drawArc counts in sixteenths of a degree: the arc starts at 45 degrees and spans 90, so
        // it opens straight upwards. For h 91 the radii are about 13, 25 and 38 px.
        p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawEllipse(c, 5, 5);
    QFont f = font(int(h * 0.46), true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRectF(h * 0.9, 0, w - h * 0.9, h), Qt::AlignLeft | Qt::AlignVCenter, word);
}

} // namespace

// Writes the pictures below the directory given as first argument, or below resources. The exit
// code is 1 if at least one could not be written.
int main(int argc, char **argv)
{
    // Must be set before the QGuiApplication is built, which is when Qt picks its platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources");
    const QString info = root + "/Images/InfoImages/";
    bool ok = true;

    // &= evaluates its right side even when ok is already false, so one failure does not stop the
    // later pictures. The callback receives just the painter, so the size is written twice and
    // both must agree.
    ok &= save(root + "/Images/tavrin_logo.png", 261, 91, [](QPainter &p) { logo(p, 261, 91, "TAVRIN", kAccent); });
    ok &= save(root + "/Images/sadri_logo.png", 371, 81, [](QPainter &p) { logo(p, 371, 81, "SADRI", kWarm); });
    ok &= save(root + "/Images/tavrin_icon.png", 128, 128, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(42, 130, 218));
        p.drawRoundedRect(QRectF(4, 4, 120, 120), 24, 24);
        logo(p, 128, 128, QString(), Qt::white);
    });

    ok &= save(info + "sdi_rx_pairing.png", 171, 121, [](QPainter &p) { rxPairing(p, 171, 121, "SDI OUT"); });
    ok &= save(info + "hdmi_rx_pairing.png", 171, 121, [](QPainter &p) { rxPairing(p, 171, 121, "HDMI OUT"); });
    ok &= save(info + "sdi_2k_tx_pairing.png", 171, 251, [](QPainter &p) { txPairing(p, 171, 251, "2000 TX"); });
    ok &= save(info + "sdi_hdmi_3rdgen_tx_pairing.png", 171, 251,
               [](QPainter &p) { txPairing(p, 171, 251, "3000 TX"); });

    ok &= save(info + "sdi_2k_tx_update.png", 181, 181, [](QPainter &p) { update(p, 181, 181, "2000 TX", false); });
    ok &= save(info + "sdi_rx_update.png", 181, 181, [](QPainter &p) { update(p, 181, 181, "300 RX", true); });
    ok &= save(info + "sdi_tx_update.png", 181, 181, [](QPainter &p) { update(p, 181, 181, "300 TX", false); });

    // The stickers are 62 px high and start 70 px apart, which leaves gaps of 8 px; the last ends
    // at 206 of 211. It has no revision and so no red ring.
    ok &= save(info + "sn_stickers.png", 161, 211, [](QPainter &p) {
        sticker(p, QRectF(4, 4, 153, 62), "76812345", "Rev B");
        sticker(p, QRectF(4, 74, 153, 62), "98154321", "Rev C");
        sticker(p, QRectF(4, 144, 153, 62), "25110042", QString());
    });
    return ok ? 0 : 1;
}
