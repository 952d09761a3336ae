/*
 * Finds the capture camera and its audio input by exact name, shows the picture in the viewfinder
 * and copies captured sound to the default output, scaled by the slider. Buttons and public calls
 * only store a request; a 500 ms timer tick does the starting, reloading or stopping. Sound then
 * flows by signals: each readyRead of the capture stream makes readMore move one block. The
 * streams and the negotiated format are shared state, so initializeAudio has to run before
 * startCamera can connect anything.
 */
#include "ui/camera.h"
#include "ui_camera.h"

#include <QAudioInput>
#include <QAudioOutput>
#include <QCameraInfo>
#include <QCloseEvent>
#include <QDebug>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

const char *const Camera::kCameraDescription = "Dosk";
const char *const Camera::kAudioDeviceNames[2] = {"Digital Audio Interface (Dosk)", "Dosk"};

int Camera::chooseVideoDevice(const QList<DeviceName> &cameras)
{
    for (int i = 0; i < cameras.size(); ++i) {
        if (cameras.at(i).description == QLatin1String(kCameraDescription))
            return i;
    }
    return -1;
}

int Camera::chooseAudioDevice(const QStringList &names)
{
    // Devices form the outer loop, so device order decides and not the order of the wanted names:
    // with inputs "Dosk" and then "Digital Audio Interface (Dosk)" the result is 0.
    for (int i = 0; i < names.size(); ++i) {
        for (const char *wanted : kAudioDeviceNames) {
            if (names.at(i) == QLatin1String(wanted))
                return i;
        }
    }
    return -1;
}

QAudioFormat Camera::requestedAudioFormat()
{
    QAudioFormat f;
    f.setChannelCount(2);
    f.setSampleSize(16);
    f.setSampleType(QAudioFormat::SignedInt);
    f.setByteOrder(QAudioFormat::LittleEndian);
    f.setCodec(QStringLiteral("audio/pcm"));
    return f;
}

bool Camera::loopBackFormatUsable(const QAudioFormat &f)
{
    return f.sampleSize() == 16 && f.sampleType() == QAudioFormat::SignedInt
           && f.byteOrder() == QAudioFormat::LittleEndian && f.channelCount() > 0;
}

// Devices are looked up here, but nothing starts until startPlayer. The output device is picked
// once, so a later change of the system default is not followed.
Camera::Camera(QWidget *parent)
    : QDialog(parent), ui(new Ui::Camera), outputDevice(QAudioDeviceInfo::defaultOutputDevice()),
      format(requestedAudioFormat()), sampleBuffer(kSampleBufferBytes, '\0')
{
    ui->setupUi(this);
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &Camera::onTimerTimeout);
    findAndSetVideoDevice();
    findAndSetAudioDevice();
}

Camera::~Camera()
{
    // Stopping comes first because it still uses the camera and both audio objects. The camera has
    // no parent and needs its own delete; the timer and audio objects are children, and deleting
    // them here takes them off the parent's list.
    stopCamera();
    delete timer;
    delete camera;
    delete audioInput;
    delete audioOutput;
    delete ui;
}

void Camera::startPlayer()
{
    // Overwrites a stop or reload that is still waiting, and the start itself follows on the first
    // tick, half a second later.
    requests = REQUEST_START;
    timer->start(kTimerPeriodMs);
}

void Camera::stopPlayer()
{
    // Needs the running timer to take effect; the tick that carries out the stop also ends the
    // timer.
    requests = REQUEST_STOP;
}

bool Camera::requestTimerRunning() const
{
    return timer->isActive();
}

bool Camera::findAndSetVideoDevice()
{
    const QList<QCameraInfo> cameras = QCameraInfo::availableCameras();
    QList<DeviceName> names;
    for (const QCameraInfo &info : cameras) {
        names.append({info.deviceName(), info.description()});
        qDebug().noquote() << info.deviceName().toLower() + QStringLiteral("\n Description: ") + info.description();
    }
    const int chosen = chooseVideoDevice(names);
    // A failed search returns before setCamera, so a camera found earlier stays in place.
    if (chosen < 0) {
        qDebug().noquote() << QStringLiteral("Camera: none of the %1 cameras is described \"%2\"")
                                  .arg(cameras.size())
                                  .arg(QLatin1String(kCameraDescription));
        return false;
    }
    setCamera(cameras.at(chosen));
    return true;
}

bool Camera::findAndSetAudioDevice()
{
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    QStringList names;
    for (const QAudioDeviceInfo &device : devices) {
        names.append(device.deviceName());
        qDebug().noquote() << QStringLiteral("Camera: audio input \"%1\"").arg(device.deviceName());
    }
    const int chosen = chooseAudioDevice(names);
    if (chosen < 0) {
        qDebug().noquote() << QStringLiteral("Camera: none of the %1 audio inputs is named \"%2\" or \"%3\"; no sound")
                                  .arg(devices.size())
                                  .arg(QLatin1String(kAudioDeviceNames[0]), QLatin1String(kAudioDeviceNames[1]));
        return false;
    }
    captureDevice = devices.at(chosen);
    initializeAudio();
    return true;
}

void Camera::setCamera(const QCameraInfo &info)
{
    // The previous camera goes before its successor takes over the viewfinder; on the first call
    // the pointer is null and the delete does nothing.
    delete camera;
    camera = new QCamera(info);
    connect(camera, &QCamera::stateChanged, this, &Camera::updateCameraState);
    camera->setViewfinder(ui->viewfinder);
}

void Camera::initializeAudio()
{
    // Only the input is rebuilt on a repeated search. The output is created once and kept, since
    // its device never changes.
    if (audioInput) {
        audioInput->deleteLater();
        audioInput = nullptr;
    }
    format = requestedAudioFormat();
    // A format without a rate is invalid and no device supports it: take the
    // output's own rate.
    const int preferredRate = outputDevice.preferredFormat().sampleRate();
    if (preferredRate > 0)
        format.setSampleRate(preferredRate);
    // The nearest format may differ in sample size, type or byte order, which is why startCamera
    // and readMore test it again before scaling samples.
    if (!outputDevice.isFormatSupported(format))
        format = outputDevice.nearestFormat(format);
    // Detaches readMore from the old input's stream, so no block is read from an object waiting
    // for deletion.
    if (captureStream) {
        disconnect(captureStream, nullptr, this, nullptr);
        captureStream = nullptr;
    }
    // Audio objects for an invalid format start without a stream.
    if (!format.isValid()) {
        qDebug().noquote() << QStringLiteral("Camera: no valid audio format for the output \"%1\"; no sound")
                                  .arg(outputDevice.deviceName());
        return;
    }
    audioInput = new QAudioInput(captureDevice, format, this);
    if (!audioOutput)
        audioOutput = new QAudioOutput(outputDevice, format, this);
}

void Camera::startCamera()
{
    // Without a camera the devices are searched again, so a unit plugged in after construction is
    // found on the next start.
    if (!camera) {
        findAndSetVideoDevice();
        findAndSetAudioDevice();
        if (camera)
            camera->start();
    } else {
        camera->start();
    }
    if (!audioInput && !audioOutput)
        return;
    if (!loopBackFormatUsable(format)) {
        // Unscaled samples would ignore the volume, which starts at silence.
        qDebug().noquote() << QStringLiteral("Camera: the audio format is not 16-bit signed little-endian; no sound");
        return;
    }
    // In this form start() returns the device to write to or read from, or null on failure. Both
    // ends are needed before they are connected.
    QIODevice *output = audioOutput ? audioOutput->start() : nullptr;
    QIODevice *capture = audioInput ? audioInput->start() : nullptr;
    if (!output || !capture) {
        qDebug().noquote() << QStringLiteral("Camera: the audio %1 did not start; no sound")
                                  .arg(output ? QStringLiteral("input") : QStringLiteral("output"));
        setLoopBackStreams(nullptr, nullptr);
        return;
    }
    setLoopBackStreams(capture, output);
}

void Camera::stopCamera()
{
    if (camera)
        camera->stop();
    // The signal is disconnected before stop(), which deletes the stream; the QPointer then turns
    // null by itself.
    if (audioInput) {
        if (captureStream)
            disconnect(captureStream, &QIODevice::readyRead, this, &Camera::readMore);
        audioInput->suspend();
        audioInput->stop();
    }
    if (audioOutput) {
        audioOutput->suspend();
        audioOutput->stop();
    }
}

void Camera::setLoopBackStreams(QIODevice *capture, QIODevice *output)
{
    // Dropping the old connection first keeps a repeated call with the same stream from connecting
    // readMore twice and moving two blocks per signal.
    if (captureStream)
        disconnect(captureStream, &QIODevice::readyRead, this, &Camera::readMore);
    captureStream = capture;
    outputStream = output;
    if (capture)
        connect(capture, &QIODevice::readyRead, this, &Camera::readMore);
}

void Camera::readMore()
{
    if (!captureStream || !outputStream || !loopBackFormatUsable(format))
        return;
    const qint64 ready = audioInput ? audioInput->bytesReady() : captureStream->bytesAvailable();
    // Whole frames only, so no sample or stereo pair is split across blocks.
    const int frameBytes = format.channelCount() * (format.sampleSize() / 8);
    // With 16-bit stereo a frame is 4 bytes: 1003 bytes ready become 1000, and 5000 become 4096.
    // The format test above guarantees at least one channel, so the remainder never divides by
    // zero.
    qint64 n = std::min<qint64>(ready, kLoopBackBlockBytes);
    n -= n % frameBytes;
    if (n < 1)
        return;
    char *data = sampleBuffer.data();
    const qint64 read = captureStream->read(data, n);
    if (read < 1)
        return;
    // Scales in place, two bytes at a time; the bound skips an odd last byte if the read came back
    // short.
    for (qint64 at = 0; at + 1 < read; at += 2) {
        const qint16 sample = qFromLittleEndian<qint16>(data + at);
        qToLittleEndian<qint16>(ApplyVolumeToSample(sample), data + at);
    }
    outputStream->write(data, read);
}

short Camera::ApplyVolumeToSample(short sample)
{
    // The product is formed in 32 bits, as 32767 * 99 would overflow a short. At volume 50 a
    // sample of 1000 becomes 50000 / 99 = 505; at 0 everything is silent. The clamp matters only
    // for volumes outside 0 to 99.
    const qint32 scaled = qint32(sample) * volume / kFullVolume;
    return short(std::clamp<qint32>(scaled, -32768, 32767));
}

void Camera::onTimerTimeout()
{
    // Requests are assigned and not combined, so normally one bit is set per tick. The timer keeps
    // running after a start or reload, because later requests depend on it, and ends only with a
    // stop.
    if (requests & REQUEST_START) {
        startCamera();
        requests &= ~quint32(REQUEST_START);
    }
    if (requests & REQUEST_RELOAD) {
        stopCamera();
        findAndSetVideoDevice();
        findAndSetAudioDevice();
        startCamera();
        requests &= ~quint32(REQUEST_RELOAD);
    }
    if (requests & REQUEST_STOP) {
        stopCamera();
        requests &= ~quint32(REQUEST_STOP);
        timer->stop();
    }
}

void Camera::updateCameraState(QCamera::State)
{
}

void Camera::updateLockStatus(QCamera::LockStatus, QCamera::LockChangeReason)
{
}

void Camera::updateCameraDevice(QAction *)
{
}

void Camera::closeEvent(QCloseEvent *event)
{
    // Closing by the button or the window frame both arrive here. The device stops on the next
    // tick, after the dialog has been hidden.
    requests = REQUEST_STOP;
    QDialog::closeEvent(event);
}

void Camera::on_horizontalSlider_valueChanged(int value)
{
    volume = value;
}

void Camera::on_reloadButton_clicked()
{
    // May replace a start that is still pending without losing it, since a reload ends by starting
    // the camera.
    requests = REQUEST_RELOAD;
}

void Camera::on_closeButton_clicked()
{
    close();
}
