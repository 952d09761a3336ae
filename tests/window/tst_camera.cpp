// The camera window alone: which devices it takes, the volume scaling, the
// sound loop-back through stand-in streams, the request bits carried out by
// the timer, and the real multimedia path on a machine with no camera and no
// audio device (this one).

#include "ui/camera.h"

#include <QBuffer>
#include <QPushButton>
#include <QSlider>
#include <QtEndian>
#include <QtTest>

namespace {

// Collects the debug log while it lives.
class LogCapture
{
public:
    // The line list is shared by all instances, so it is emptied before the handler starts adding
    // to it.
    LogCapture()
    {
        lines().clear();
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Without this the handler would go on collecting messages after the test.
    ~LogCapture() { qInstallMessageHandler(previous); }

    // Static because a Qt message handler is a plain function with no object to write to. Captures
    // must therefore not overlap: a second one would empty the first one's lines.
    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }
    // Counts matching lines, so a line holding the text twice still counts once.
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.contains(part) ? 1 : 0;
        return n;
    }
    void clear() { lines().clear(); }

private:
    // Messages are not passed on to the previous handler, so they don't reach the test output
    // while a capture lives.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) { lines().append(message); }
    QtMessageHandler previous;
};

// One such line is logged per failed camera search, so its count tells the tests how many searches
// were made.
const QString kNoCamera = QStringLiteral("cameras is described \"Dosk\"");
const QString kNoAudioInput = QStringLiteral("audio inputs is named \"Digital Audio Interface (Dosk)\" or \"Dosk\"; no sound");

// Stereo 16-bit samples counting up from first.
QByteArray samples(int count, qint16 first)
{
    // count is in samples, not frames: 3000 samples make 6000 bytes, or 1500 stereo frames.
    QByteArray bytes(count * 2, '\0');
    for (int i = 0; i < count; ++i)
        qToLittleEndian<qint16>(qint16(first + i), bytes.data() + 2 * i);
    return bytes;
}

} // namespace

using Cameras = QList<Camera::DeviceName>;
// Lets QVariant carry the list, which addColumn and QFETCH require.
Q_DECLARE_METATYPE(Cameras)

class TstCamera : public QObject
{
    Q_OBJECT

    static void setVolume(Camera &camera, int value)
    {
        // Goes through the slider, the control a user moves, and finds it by object name, so that
        // name must stay in step with the window.
        camera.findChild<QSlider *>(QStringLiteral("horizontalSlider"))->setValue(value);
    }

private slots:
    void videoChoice_data()
    {
        QTest::addColumn<Cameras>("cameras");
        QTest::addColumn<int>("chosen");
        QTest::newRow("none") << Cameras{} << -1;
        QTest::newRow("two described Dosk: the first")
            << Cameras{{"/dev/video0", "USB Camera"}, {"/dev/video1", "Dosk"}, {"/dev/video2", "Dosk"}} << 1;
        QTest::newRow("description compared whole and exactly")
            << Cameras{{"a", "dosk"}, {"b", "Dosk 2"}, {"c", " Dosk"}, {"d", "DOSK"}} << -1;
        QTest::newRow("the name does not count") << Cameras{{"Dosk", "Webcam"}} << -1;
    }
    void videoChoice()
    {
        QFETCH(Cameras, cameras);
        QFETCH(int, chosen);
        QCOMPARE(Camera::chooseVideoDevice(cameras), chosen);
    }

    void audioChoice_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("chosen");
        QTest::newRow("lower-case dosk is not chosen") << QStringList{"dosk"} << -1;
        // The plain name is also present, at index 2, but the interface name at index 1 is taken.
        QTest::newRow("the interface name") << QStringList{"Built-in", "Digital Audio Interface (Dosk)", "Dosk"} << 1;
        QTest::newRow("the plain name") << QStringList{"Built-in", "Dosk"} << 1;
        QTest::newRow("interface name in other case") << QStringList{"Digital Audio Interface (dosk)"} << -1;
        QTest::newRow("an empty name, as here") << QStringList{""} << -1;
    }
    void audioChoice()
    {
        QFETCH(QStringList, names);
        QFETCH(int, chosen);
        QCOMPARE(Camera::chooseAudioDevice(names), chosen);
    }

    void volume_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("scaled");
        QTest::newRow("0 is silence") << 0 << 12345 << 0;
        QTest::newRow("99 passes unchanged") << 99 << 12345 << 12345;
        QTest::newRow("-32768 at 99") << 99 << -32768 << -32768;
        // 32767 * 99 is 3243933, far beyond 16 bits, so the product needs a wider type before the
        // division by 99.
        QTest::newRow("32767 at 99") << 99 << 32767 << 32767;
        QTest::newRow("50 gives 50/99") << 50 << 99 << 50;
        // 50 * 1000 / 99 is 505.05, cut to 505.
        QTest::newRow("50 truncates") << 50 << 1000 << 505;
        // -505.05 becomes -505; rounding down would give -506.
        QTest::newRow("50 truncates toward zero") << 50 << -1000 << -505;
        // 98 / 99 is below one, so the sample vanishes.
        QTest::newRow("1 of a small sample") << 1 << 98 << 0;
    }
    void volume()
    {
        QFETCH(int, volume);
        QFETCH(int, sample);
        QFETCH(int, scaled);
        Camera camera;
        setVolume(camera, volume);
        QCOMPARE(int(camera.ApplyVolumeToSample(short(sample))), scaled);
    }

    // 6000 bytes ready: a block of 4096, the rest on the next readyRead.
    void loopBackInBlocks()
    {
        Camera camera;
        // 99 leaves samples unchanged, so the output can be compared byte for byte with the input.
        setVolume(camera, 99);
        const QByteArray sound = samples(3000, -1500);
        QBuffer capture;
        capture.setData(sound);
        QVERIFY(capture.open(QIODevice::ReadOnly));
        QBuffer output;
        QVERIFY(output.open(QIODevice::WriteOnly));
        camera.setLoopBackStreams(&capture, &output);

        // Emitted by hand, so the test decides when each block is read.
        emit capture.readyRead();
        QCOMPARE(output.data().size(), 4096);
        // Moves the remaining 6000 - 4096 = 1904 bytes.
        emit capture.readyRead();
        QCOMPARE(output.data(), sound);
        // With nothing left to read, a further signal must add nothing to the output.
        emit capture.readyRead();
        QCOMPARE(output.data(), sound);
    }

    // A block never ends inside a stereo frame, and every sample is scaled.
    void loopBackWholeFramesScaled()
    {
        Camera camera;
        setVolume(camera, 50);
        QBuffer capture;
        // Three samples are 6 bytes, while a stereo frame is 4. The first two samples are
        // overwritten below with values whose scaled results are known from the volume rows.
        QByteArray sound = samples(3, 0);
        qToLittleEndian<qint16>(-1000, sound.data());
        qToLittleEndian<qint16>(99, sound.data() + 2);
        capture.setData(sound); // one frame and half of the next
        QVERIFY(capture.open(QIODevice::ReadOnly));
        QBuffer output;
        QVERIFY(output.open(QIODevice::WriteOnly));
        camera.setLoopBackStreams(&capture, &output);
        emit capture.readyRead();
        // The 6 available bytes are rounded down to one whole frame.
        QCOMPARE(output.data().size(), 4);
        QCOMPARE(qFromLittleEndian<qint16>(output.data().constData()), qint16(-505));
        QCOMPARE(qFromLittleEndian<qint16>(output.data().constData() + 2), qint16(50));
        // The odd half frame stays in the capture stream, to be joined by its other half; taking
        // it now would swap left and right from then on.
        QCOMPARE(capture.bytesAvailable(), qint64(2));
        // Two bytes are still less than a frame, so nothing is written.
        emit capture.readyRead();
        QCOMPARE(output.data().size(), 4);
    }

    void loopBackFormats_data()
    {
        QTest::addColumn<int>("sampleSize");
        QTest::addColumn<int>("sampleType");
        QTest::addColumn<int>("byteOrder");
        QTest::addColumn<bool>("usable");
        QTest::newRow("16-bit signed little-endian") << 16 << int(QAudioFormat::SignedInt)
                                                     << int(QAudioFormat::LittleEndian) << true;
        QTest::newRow("8-bit unsigned") << 8 << int(QAudioFormat::UnSignedInt) << int(QAudioFormat::LittleEndian)
                                        << false;
        // Differs from the usable row in byte order alone, as the 16-bit unsigned row does in
        // sample type alone, so each property must be checked by itself.
        QTest::newRow("16-bit big-endian") << 16 << int(QAudioFormat::SignedInt) << int(QAudioFormat::BigEndian)
                                           << false;
        QTest::newRow("16-bit unsigned") << 16 << int(QAudioFormat::UnSignedInt) << int(QAudioFormat::LittleEndian)
                                         << false;
        QTest::newRow("32-bit float") << 32 << int(QAudioFormat::Float) << int(QAudioFormat::LittleEndian) << false;
    }
    void loopBackFormats()
    {
        QFETCH(int, sampleSize);
        QFETCH(int, sampleType);
        QFETCH(int, byteOrder);
        QFETCH(bool, usable);
        // Channel count and codec stay as requested. The rate stays unset, and the first row shows
        // that this does not make a format unusable.
        QAudioFormat format = Camera::requestedAudioFormat();
        format.setSampleSize(sampleSize);
        format.setSampleType(QAudioFormat::SampleType(sampleType));
        format.setByteOrder(QAudioFormat::Endian(byteOrder));
        QCOMPARE(Camera::loopBackFormatUsable(format), usable);
    }

    // The requested format leaves the rate unset, as given.
    void requestedFormat()
    {
        const QAudioFormat format = Camera::requestedAudioFormat();
        QCOMPARE(format.sampleRate(), -1);
        QCOMPARE(format.channelCount(), 2);
        QCOMPARE(format.sampleSize(), 16);
        QCOMPARE(format.codec(), QStringLiteral("audio/pcm"));
        // QAudioFormat counts as valid only with a rate set, so the requested format can't be used
        // as it stands.
        QVERIFY(!format.isValid());
    }

    // Each request replaces what was pending; a tick carries out what is left.
    // A start searches for a camera once (none here), a reload twice.
    void requests()
    {
        // Installed before the window is made, so the constructor's own camera search is captured
        // as well; hence the clear before each counted tick.
        LogCapture log;
        Camera camera;
        QVERIFY(!camera.requestTimerRunning());

        camera.startPlayer();
        QCOMPARE(camera.pendingRequests(), quint32(Camera::REQUEST_START));
        QVERIFY(camera.requestTimerRunning());
        camera.findChild<QPushButton *>(QStringLiteral("reloadButton"))->click();
        // Equality, not a bit test: the pending start must be gone, not merely joined by the
        // reload.
        QCOMPARE(camera.pendingRequests(), quint32(Camera::REQUEST_RELOAD));
        log.clear();
        // Called directly, and no event loop runs in between, so the real timer can't carry out a
        // request early.
        camera.onTimerTimeout();
        QCOMPARE(log.count(kNoCamera), 2);
        QCOMPARE(camera.pendingRequests(), 0u);
        // The timer keeps running after a reload; it stops once a stop has been carried out.
        QVERIFY(camera.requestTimerRunning());

        // Reload, then close within the same tick: only the stop.
        camera.show();
        camera.findChild<QPushButton *>(QStringLiteral("reloadButton"))->click();
        camera.findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
        QVERIFY(camera.isHidden());
        QCOMPARE(camera.pendingRequests(), quint32(Camera::REQUEST_STOP));
        log.clear();
        camera.onTimerTimeout();
        // No search at all proves that the close dropped the pending reload.
        QCOMPARE(log.count(kNoCamera), 0);
        QCOMPARE(camera.pendingRequests(), 0u);
        QVERIFY(!camera.requestTimerRunning());

        // A start alone.
        camera.startPlayer();
        log.clear();
        camera.onTimerTimeout();
        QCOMPARE(log.count(kNoCamera), 1);
        // Leaves the same request pending as the close button does.
        camera.stopPlayer();
        QCOMPARE(camera.pendingRequests(), quint32(Camera::REQUEST_STOP));
        camera.onTimerTimeout();
        QVERIFY(!camera.requestTimerRunning());
    }

    // With no output device the format stays invalid: no audio objects, no
    // stream, no crash, and the log says why.
    void audioWithoutAValidFormat()
    {
        LogCapture log;
        Camera camera;
        camera.initializeAudio();
        // The checks below hold only without an output device, so elsewhere the test is skipped
        // rather than failed.
        if (camera.audioFormat().isValid())
            QSKIP("this machine has an audio output");
        QCOMPARE(log.count(QStringLiteral("no valid audio format")), 1);
        // Nothing is checked after these calls: getting through them without audio objects is the
        // test.
        camera.startCamera();
        camera.stopCamera();
        camera.readMore();
    }

    // This machine's real state: no camera, no audio device. The whole life
    // of the window runs on the real timer without a crash or a hang.
    void noDevicesAtAll()
    {
        LogCapture log;
        auto *camera = new Camera;
        QCOMPARE(camera->windowTitle(), QStringLiteral("Dosk Video Player"));
        // Construction alone already looks once for a camera and once for an audio input.
        QCOMPARE(log.count(kNoCamera), 1);
        QCOMPARE(log.count(kNoAudioInput), 1);

        camera->startPlayer();
        camera->show();
        // Pending requests fall to zero only when the timer has fired, so this waits for a real
        // tick.
        QTRY_COMPARE_WITH_TIMEOUT(camera->pendingRequests(), 0u, 10000);
        QVERIFY(camera->requestTimerRunning());
        camera->findChild<QPushButton *>(QStringLiteral("reloadButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(camera->pendingRequests(), 0u, 10000);
        setVolume(*camera, 40);
        camera->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
        // The close is finished when the timer has stopped, which happens on the tick that carries
        // out the stop.
        QTRY_VERIFY_WITH_TIMEOUT(!camera->requestTimerRunning(), 10000);
        QCOMPARE(camera->pendingRequests(), 0u);

        // Still usable: it opens and plays again.
        camera->startPlayer();
        camera->show();
        QTRY_COMPARE_WITH_TIMEOUT(camera->pendingRequests(), 0u, 10000);
        QVERIFY(camera->isVisible());
        // Deleted while visible and with no stop requested, so destruction must cope with a player
        // that was started and never stopped.
        delete camera;
    }
};

// Provides the QApplication that widgets need. The moc include has to follow the class, which is
// declared in this source file.
QTEST_MAIN(TstCamera)
#include "tst_camera.moc"
