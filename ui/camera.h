#pragma once

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QByteArray>
#include <QCamera>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAction;
class QAudioInput;
class QAudioOutput;
class QCameraInfo;
class QCloseEvent;
class QIODevice;
class QTimer;

namespace Ui {
class Camera;
}

// "Dosk Video Player": shows the picture of the unit's video-capture device
// and loops the sound of its audio-capture device back to the default output
// at the slider's volume. Start, reload and stop are requests that a timer
// carries out, each replacing what was pending. Nothing in this edition
// creates it.
class Camera : public QDialog
{
    Q_OBJECT

public:
    // Request bits.
    enum Request : quint32 { REQUEST_START = 1, REQUEST_RELOAD = 2, REQUEST_STOP = 4 };
    static constexpr int kTimerPeriodMs = 500;
    static constexpr int kSampleBufferBytes = 16384;
    // At most this much of the sample buffer is used by one loop-back block.
    static constexpr int kLoopBackBlockBytes = 4096;
    // The slider's top value: the volume at which samples pass unchanged.
    static constexpr int kFullVolume = 99;
    // The camera whose description is exactly this is the unit's.
    static const char *const kCameraDescription;
    // The audio-capture device is the first named exactly one of these.
    static const char *const kAudioDeviceNames[2];

    struct DeviceName {
        QString name;
        QString description;
    };
    // The first camera described exactly kCameraDescription, or -1.
    static int chooseVideoDevice(const QList<DeviceName> &cameras);
    // The first audio-capture device named exactly one of kAudioDeviceNames, or -1.
    static int chooseAudioDevice(const QStringList &names);
    // The format of both audio streams before the output device is asked:
    // the sample rate is left unset.
    static QAudioFormat requestedAudioFormat();
    // The loop-back scales 16-bit signed little-endian samples only.
    static bool loopBackFormatUsable(const QAudioFormat &format);

    explicit Camera(QWidget *parent = nullptr);
    ~Camera() override;

    void startPlayer();
    void stopPlayer();
    bool findAndSetVideoDevice();
    bool findAndSetAudioDevice();
    void setCamera(const QCameraInfo &info);
    void initializeAudio();
    void startCamera();
    void stopCamera();
    short ApplyVolumeToSample(short sample);

    // The loop-back's two ends: each readyRead of capture carries one block
    // to output. startCamera sets them from the audio objects; any two
    // devices will do (with no audio input the ready count is what capture
    // has available).
    void setLoopBackStreams(QIODevice *capture, QIODevice *output);

    quint32 pendingRequests() const { return requests; }
    bool requestTimerRunning() const;
    QAudioFormat audioFormat() const { return format; }

public slots:
    void readMore();
    void onTimerTimeout();
    void updateCameraState(QCamera::State state);
    void updateLockStatus(QCamera::LockStatus status, QCamera::LockChangeReason reason);
    void updateCameraDevice(QAction *action);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_horizontalSlider_valueChanged(int value);
    void on_reloadButton_clicked();
    void on_closeButton_clicked();

private:
    Ui::Camera *ui;
    QCamera *camera = nullptr;
    QAudioDeviceInfo captureDevice;
    QAudioDeviceInfo outputDevice;
    QAudioFormat format;
    QAudioInput *audioInput = nullptr;
    QAudioOutput *audioOutput = nullptr;
    // Owned by the audio objects, which delete them when they stop.
    QPointer<QIODevice> captureStream;
    QPointer<QIODevice> outputStream;
    qint32 volume = 0;
    QByteArray sampleBuffer;
    QTimer *timer = nullptr;
    quint32 requests = 0;
};
