// The device-information poll: each item is read once per connection.
#include "device/doskcommsthread.h"

#include "catalogue/cdosk.h"
#include "device/vornaglue.h"

#include <QtEndian>

namespace {

constexpr quint8 kControllerInfoMaxAttempts = 3;
constexpr quint8 kBleMaxFailures = 3;
constexpr quint8 kRadioFailuresBeforeTraceReset = 5;
constexpr quint16 kApiTraceLevel = 0x3EF;
constexpr quint8 kDefaultTraceLevel = 3;
constexpr quint16 kApiRegionRead = 0x57;
constexpr quint16 kApiMaxRange = 0x14E;
constexpr quint16 kApiOsdNameRead = 0x15A;
constexpr int kRadioReplyBytes = 128;
constexpr int kMaxRangeOffset = 48;
constexpr int kOsdNameReadBytes = 10;
constexpr int kRadioAppVersionRoom = 3;
constexpr int kMacVersionRoom = 4;
constexpr quint16 kStorageRxChannels = 0x76;
constexpr quint16 kStorageTxChannels = 0x7F;
constexpr quint16 kStorageRegion = 1;
constexpr quint64 kStorageChannelBytes = 28;

} // namespace

bool DoskCommsThread::pollController()
{
    qlonglong changed = 0;
    UsbHandle h;
    bool overrideOn;
    bool identityRead;
    {
        QMutexLocker l(&mutex);
        h = usbHandle;
        overrideOn = identityOverride;
        identityRead = modelInfoRead;
    }
    // The controller may leave between two steps.
    auto gone = [this] {
        if (isControllerPresent())
            return false;
        disconnectFromDosk(false, false);
        return true;
    };
    int lastResult = 0;

    // 1, 2: identity
    if (!overrideOn && !identityRead) {
        DoskModelInfo read;
        lastResult = dude_read_model_info(h, &read);
        if (lastResult == 0) {
            QMutexLocker l(&mutex);
            modelInfo.serialNumber = read.serialNumber;
            modelInfo.hardwareRevision = read.hardwareRevision;
            modelInfo.model = read.model;
            modelInfoRead = true;
            identityRead = true;
            changed |= DEVICE_INFO_MODEL;
        }
    }
    if (identityRead) {
        QMutexLocker l(&mutex);
        connectAttempts = 0;
    }

    // 3: which components the model has
    int model;
    {
        QMutexLocker l(&mutex);
        model = modelInfo.model;
    }
    bool hasXmega = false, hasFx3 = false, hasFpga = false, hasBle = false;
    CDosk::HasFx3FpgaFromModelId(model, &hasXmega, &hasFx3, &hasFpga, &hasBle);

    // 4: controller version, then its type
    if (hasXmega) {
        if (gone())
            return false;
        bool versionKnown;
        {
            QMutexLocker l(&mutex);
            versionKnown = xmegaVersionRead;
        }
        if (!versionKnown) {
            XmegaVer v;
            lastResult = dude_read_version_xmega(&v);
            if (lastResult == 0) {
                QMutexLocker l(&mutex);
                xmegaVersion = v;
                xmegaVersionRead = true;
                versionKnown = true;
                changed |= DEVICE_INFO_XMEGA_VERSION;
            }
        }
        bool askType;
        {
            QMutexLocker l(&mutex);
            askType = versionKnown && modelInfoRead && !controllerInfoRead
                      && controllerInfoAttempts < kControllerInfoMaxAttempts;
        }
        if (askType) {
            DoskModelInfo types;
            lastResult = dude_read_controller_info(h, &types);
            QMutexLocker l(&mutex);
            if (lastResult == 0) {
                modelInfo.controllerType = types.controllerType;
                modelInfo.firmwareType = types.firmwareType;
                controllerInfoRead = true;
                changed |= DEVICE_INFO_CONTROLLER_TYPE;
            }
            ++controllerInfoAttempts;
        }
    }

    // 5, 6: video processor, USB bridge
    if (hasFpga) {
        if (gone())
            return false;
        bool known;
        {
            QMutexLocker l(&mutex);
            known = fpgaVersionRead;
        }
        if (!known) {
            FpgaVer v;
            lastResult = dude_read_version_fpga(&v);
            if (lastResult == 0) {
                QMutexLocker l(&mutex);
                fpgaVersion = v;
                fpgaVersionRead = true;
                changed |= DEVICE_INFO_FPGA_VERSION;
            }
        }
    }
    if (hasFx3) {
        if (gone())
            return false;
        bool known;
        {
            QMutexLocker l(&mutex);
            known = fx3VersionRead;
        }
        if (!known) {
            Fx3Ver v;
            lastResult = dude_read_version_fx3(&v);
            if (lastResult == 0) {
                QMutexLocker l(&mutex);
                fx3Version = v;
                fx3VersionRead = true;
                changed |= DEVICE_INFO_FX3_VERSION;
            }
        }
    }

    // 7: BLE, given up after four failures as 0.0
    if (hasBle) {
        if (gone())
            return false;
        bool known;
        {
            QMutexLocker l(&mutex);
            known = bleVersionRead;
        }
        if (!known) {
            BleVer v;
            lastResult = dude_read_version_ble(&v);
            QMutexLocker l(&mutex);
            if (lastResult == 0) {
                bleVersion = v;
                bleReadFailures = 0;
                bleVersionRead = true;
                changed |= DEVICE_INFO_BLE_VERSION;
            } else if (bleReadFailures >= kBleMaxFailures) {
                bleReadFailures = 0;
                bleVersion = BleVer{};
                bleVersionRead = true;
                changed |= DEVICE_INFO_BLE_VERSION;
            } else {
                ++bleReadFailures;
            }
        }
    }

    // 8 to 14: the radio items, once the identity is known and when the
    // radio glue is there to reach the radio.
    if (gone())
        return false;
    bool radioItems;
    {
        QMutexLocker l(&mutex);
        radioItems = modelInfoRead && VornaGlue::instance();
    }
    if (radioItems) {
        bool versionKnown;
        RadioAppVer readNow;
        bool readThisPass = false;
        {
            QMutexLocker l(&mutex);
            versionKnown = radioVersionRead;
        }
        if (!versionKnown) {
            RadioAppVer v;
            {
                QMutexLocker l(&mutex);
                v = radioAppVersion;
            }
            lastResult = vt_vorna_get_version(h, &v);
            changed |= DEVICE_INFO_VORNA_VERSION;
            bool retried;
            {
                QMutexLocker l(&mutex);
                retried = radioVersionFailures != 0;
            }
            if (retried)
                emit deviceInfoChanged(changed);
            bool resetTrace = false;
            if (lastResult == 0) {
                {
                    QMutexLocker l(&mutex);
                    radioVersionRead = true;
                    radioAppVersion = v;
                }
                versionKnown = true;
                readThisPass = true;
                readNow = v;
                resetTrace = true;
            } else {
                QMutexLocker l(&mutex);
                if (++radioVersionFailures >= kRadioFailuresBeforeTraceReset) {
                    radioVersionFailures = 0;
                    resetTrace = true;
                }
            }
            if (resetTrace) {
                quint8 level = kDefaultTraceLevel;
                vt_vorna_write_cmd(h, kApiTraceLevel, &level, 1);
            }
        }
        if (versionKnown) {
            bool known;
            {
                QMutexLocker l(&mutex);
                known = sideRead;
            }
            if (!known) {
                int s = 0;
                if (vt_vorna_get_side(h, &s) == 0 && s != 0) {
                    QMutexLocker l(&mutex);
                    side = s;
                    sideRead = true;
                    changed |= DEVICE_INFO_SIDE;
                }
            }
            if (gone())
                return false;
            {
                QMutexLocker l(&mutex);
                known = regionRead;
            }
            if (!known) {
                quint8 reply[kRadioReplyBytes] = {};
                quint64 replyLen = 0;
                lastResult = vt_vorna_read_cmd(h, kApiRegionRead, nullptr, 0, reply, &replyLen);
                // A reply without the byte is a failed read, not region 0.
                if (lastResult == 0 && replyLen < 1)
                    lastResult = 1;
                if (lastResult == 0) {
                    {
                        QMutexLocker l(&mutex);
                        region = VORNA_REGION(reply[0]);
                        regionRead = true;
                        if (connectedDevicesPtr) {
                            for (int i = connectedDevicesPtr->size() - 1; i >= 0; --i)
                                if (connectedDevicesPtr->at(i).modelInfo.serialNumber == modelInfo.serialNumber)
                                    connectedDevicesPtr->removeAt(i);
                            ConnectedDevice d;
                            d.handle = h;
                            d.modelInfo = modelInfo;
                            d.region = region;
                            d.radioVersion = radioAppVersion;
                            connectedDevicesPtr->append(d);
                        }
                    }
                    changed |= DEVICE_INFO_REGION;
                    emit sendDebugOutput(QStringLiteral("Wired Pairing: Device Added\n"));
                    emit wiredPairingStatus(-1, false, 0);
                }
            }
            {
                QMutexLocker l(&mutex);
                known = maxRangeRead || !modelInfoRead;
            }
            if (!known) {
                quint8 reply[kRadioReplyBytes] = {};
                quint64 replyLen = 0;
                lastResult = vt_vorna_read_cmd(h, kApiMaxRange, nullptr, 0, reply, &replyLen);
                if (lastResult == 0 && replyLen < quint64(kMaxRangeOffset + 2))
                    lastResult = 1;
                if (lastResult == 0) {
                    QMutexLocker l(&mutex);
                    maxRange = qFromLittleEndian<qint16>(reply + kMaxRangeOffset);
                    maxRangeRead = true;
                    changed |= DEVICE_INFO_MAX_RANGE;
                }
            }
            if (gone())
                return false;
            {
                QMutexLocker l(&mutex);
                known = osdNameRead;
            }
            if (!known) {
                quint8 reply[kRadioReplyBytes] = {};
                quint64 replyLen = 0;
                lastResult = vt_vorna_read_cmd(h, kApiOsdNameRead, nullptr, 0, reply, &replyLen);
                if (lastResult == 0) {
                    const int n = int(qMin<quint64>(replyLen, kOsdNameReadBytes));
                    QMutexLocker l(&mutex);
                    memset(osdName, 0, kOsdNameBytes);
                    for (int i = 0; i < n; ++i)
                        osdName[i] = (reply[i] >= 0x20 && reply[i] <= 0x7E) ? char(reply[i]) : '\0';
                    osdNameRead = true;
                    changed |= DEVICE_INFO_OSD_NAME;
                }
            }
            {
                QMutexLocker l(&mutex);
                known = macVersionRead;
            }
            if (!known && lastResult == 0) {
                QMutexLocker l(&mutex);
                // Vorna radios have no MAC version of their own.
                radioMacVersion = RadioMacVer{};
                if (readThisPass) {
                    radioMacVersion.v[0] = readNow.major;
                    radioMacVersion.v[1] = readNow.minor;
                    radioMacVersion.v[2] = readNow.build;
                }
                macVersionRead = true;
                changed |= DEVICE_INFO_RADIO_MAC_VERSION;
            }
        }
    }

    if (changed)
        emit deviceInfoChanged(changed);
    return true;
}

void DoskCommsThread::pollRadioMode()
{
    qlonglong changed = 0;
    UsbHandle h;
    bool sideKnown;
    bool versionKnown;
    {
        QMutexLocker l(&mutex);
        h = usbHandle;
        sideKnown = sideRead;
        versionKnown = radioVersionRead;
    }
    auto gone = [this] {
        if (is_device_available_in_radio_usb_mode())
            return false;
        disconnectFromRadio(false, false);
        return true;
    };

    if (!sideKnown) {
        DoskSide_e s = DOSK_SIDE_UNKNOWN;
        if (dosk_get_side(&s) == 0) {
            QMutexLocker l(&mutex);
            side = s;
            sideRead = true;
            sideKnown = true;
        }
    }

    bool versionReadNow = false;
    if (!versionKnown) {
        quint8 v[kRadioAppVersionRoom] = {};
        quint64 len = kRadioAppVersionRoom;
        if (dosk_radio_app_get(h, v, &len) == 0 && len >= quint64(kRadioAppVersionRoom)) {
            QMutexLocker l(&mutex);
            radioAppVersion = RadioAppVer{v[0], v[1], v[2]};
            radioVersionRead = true;
            versionReadNow = true;
            changed |= DEVICE_INFO_RADIO_APP_VERSION;
        }
    }

    int knownSide;
    quint8 major;
    bool itemsUnread;
    {
        QMutexLocker l(&mutex);
        knownSide = side;
        major = radioAppVersion.major;
        const bool sided = side == DOSK_SIDE_TX || side == DOSK_SIDE_RX;
        itemsUnread = (sided && !channelsRead) || !regionRead || !macVersionRead;
    }
    // Not only in the pass that read the version: a request that changed an
    // item clears its flag, and a failed read leaves it clear, so that a
    // later pass reads it again. Without that, a second change of the
    // channels or the region would be refused until the module is replugged.
    if ((versionReadNow || versionKnown) && major != 0 && itemsUnread) {
        if (gone())
            return;
        bool known;
        {
            QMutexLocker l(&mutex);
            known = channelsRead;
        }
        if (!known && (knownSide == DOSK_SIDE_TX || knownSide == DOSK_SIDE_RX)) {
            quint8 cell[kRadioReplyBytes] = {};
            quint64 len = kStorageChannelBytes;
            const quint16 key = knownSide == DOSK_SIDE_RX ? kStorageRxChannels : kStorageTxChannels;
            if (dosk_storage_get(key, cell, &len) == 0) {
                QMutexLocker l(&mutex);
                memset(channelTable, 0, kChannelTableBytes);
                memcpy(channelTable, cell, size_t(qMin<quint64>(len, kStorageChannelBytes)));
                channelsRead = true;
                changed |= DEVICE_INFO_FREQ_CHANNELS | DEVICE_INFO_RADIO_APP_VERSION;
            }
        }
        if (gone())
            return;
        {
            QMutexLocker l(&mutex);
            known = regionRead;
        }
        if (!known) {
            quint8 cell[kRadioReplyBytes] = {};
            quint64 len = 1;
            if (dosk_storage_get(kStorageRegion, cell, &len) == 0 && len >= 1) {
                QMutexLocker l(&mutex);
                region = VORNA_REGION(cell[0]);
                regionRead = true;
                changed |= DEVICE_INFO_REGION;
            }
        }
        if (gone())
            return;
        {
            QMutexLocker l(&mutex);
            known = macVersionRead;
        }
        if (!known) {
            quint8 mac[kMacVersionRoom] = {};
            quint64 len = kMacVersionRoom;
            // Three version bytes, or no version read.
            if (dosk_radio_mac_get(mac, &len, true) == 0 && len >= 3) {
                QMutexLocker l(&mutex);
                radioMacVersion.v[0] = mac[0];
                radioMacVersion.v[1] = mac[1];
                radioMacVersion.v[2] = mac[2];
                radioMacVersion.v[3] = 0xFF;
                macVersionRead = true;
                changed |= DEVICE_INFO_RADIO_MAC_VERSION;
            }
        }
    }

    if (sideKnown)
        changed |= DEVICE_INFO_SIDE;
    if (sideKnown || versionReadNow)
        emit deviceInfoChanged(changed);
}
