// The libusb + hidapi transport refuses bad handles instead of crashing. No
// unit needs to be plugged in.
#include "device/libusbtransport.h"

#include <QtTest>

class TestLibUsbTransport : public QObject
{
    Q_OBJECT
private slots:
    void badHandlesGiveErrorCodes()
    {
        LibUsbTransport usb;
        quint8 buf[8] = {};
        int moved = 5;
        // Before init and after: a null handle is refused everywhere.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(usb.bulkTransfer(UsbHandle{}, 0x81, buf, 8, &moved, 10), UsbError::InvalidParam);
            QCOMPARE(moved, 0);
            QCOMPARE(usb.claimInterface(UsbHandle{}, 1), UsbError::InvalidParam);
            QCOMPARE(usb.releaseInterface(UsbHandle{}, 1), UsbError::InvalidParam);
            QCOMPARE(usb.kernelDriverActive(UsbHandle{}, 1), UsbError::InvalidParam);
            QCOMPARE(usb.detachKernelDriver(UsbHandle{}, 1), UsbError::InvalidParam);
            QCOMPARE(usb.resetDevice(UsbHandle{}), UsbError::InvalidParam);
            // A handle that was never issued (or already closed) likewise.
            QCOMPARE(usb.bulkTransfer(UsbHandle{12345}, 0x02, buf, 8, nullptr, 10), UsbError::InvalidParam);
            usb.close(UsbHandle{12345});
            QCOMPARE(usb.hidWrite(HidHandle{}, buf, 8), -1);
            QCOMPARE(usb.hidRead(HidHandle{77}, buf, 8, 10), -1);
            usb.hidClose(HidHandle{77});
            if (round == 0 && usb.init() != 0)
                QSKIP("libusb cannot start here");
        }
        QCOMPARE(usb.bulkTransfer(UsbHandle{1}, 0x02, nullptr, 8, nullptr, 10), UsbError::InvalidParam);
        QVector<UsbDeviceInfo> devices;
        QCOMPARE(usb.enumerate(&devices), 0);
        QCOMPARE(usb.enumerate(nullptr), UsbError::InvalidParam);
        UsbHandle h;
        // No device sits at bus 255 address 255.
        QVERIFY(usb.open(UsbDeviceInfo{255, 255, true, 0, 0, 0, 0}, &h) < 0);
        QVERIFY(h.isNull());
        usb.exit();
        usb.exit(); // unbalanced exit is harmless
        QCOMPARE(usb.enumerate(&devices), UsbError::NotFound);
    }
};

QTEST_GUILESS_MAIN(TestLibUsbTransport)
#include "tst_libusbtransport.moc"
