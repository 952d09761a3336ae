#pragma once

#include <QtGlobal>

// Every model- and version-specific decision of the program is asked of the
// plain functions below, so that no other code tests model ids or version
// numbers itself. They keep no state and are safe on any thread.
//
// This build is the Tavrin edition: its units all belong to the Vorna radio
// generation, and the predicates that name other families are constants.

// Model id of a unit. The controller reports it inside the serial number
// (serial / 100000); the LPC bootloader reports it as a 16-bit field.
typedef qint32 DOSK_MODEL;

// The edition's twenty model ids, in TX/RX pairs (TX ends in 1 or 6, its RX
// partner is the next integer).
enum : DOSK_MODEL {
    TAVRIN_HD_TX = 2511,
    TAVRIN_HD_RX = 2512,
    TAVRIN_HD_CC_TX = 2516,
    TAVRIN_HD_CC_RX = 2517,
    TAVRIN_4K_TX = 2521,
    TAVRIN_4K_RX = 2522,
    TAVRIN_MICRO_750_TX = 2531,
    TAVRIN_MICRO_750_RX = 2532,
    TAVRIN_MICRO_2500_TX = 2541,
    TAVRIN_MICRO_2500_RX = 2542,
    TAVRIN_MICRO_5000_TX = 2556,
    TAVRIN_MICRO_5000_RX = 2557,
    TAVRIN_PRO_TX = 2571,
    TAVRIN_PRO_RX = 2572,
    TAVRIN_MK2_750_TX = 2581,
    TAVRIN_MK2_750_RX = 2582,
    TAVRIN_MK2_2500_TX = 2591,
    TAVRIN_MK2_2500_RX = 2592,
    TAVRIN_MK2_5000_TX = 2596,
    TAVRIN_MK2_5000_RX = 2597,
};

// All twenty ids, TX then RX of each pair, in the order of the model lines.
extern const DOSK_MODEL kTavrinModelIds[20];

// Side of a unit: 1 TX, 2 RX; 0 and any other value mean unknown.
enum DoskSide_e : qint32 {
    DOSK_SIDE_UNKNOWN = 0,
    DOSK_SIDE_TX = 1,
    DOSK_SIDE_RX = 2,
};

// Controller and firmware type values of DoskModelInfo.
enum : qint32 {
    DOSK_CONTROLLER_MK22_512KB = 0,
    DOSK_CONTROLLER_MK22_1M = 1,
    DOSK_CONTROLLER_MK22_BGA = 2,
    DOSK_CONTROLLER_LPC55 = 3,
    DOSK_FIRMWARE_FPGA_BB3 = 0,
    DOSK_FIRMWARE_NON_FPGA_BB3 = 1,
    DOSK_FIRMWARE_RW48 = 2,
    DOSK_FIRMWARE_LUMARA_SADRI_SL = 3,
    DOSK_TYPE_NOT_READ = 0xFF,
};

// Identity of the connected unit, copied whole between the worker and its
// callers. A model of 0 means that no unit is identified.
struct DoskModelInfo {
    DOSK_MODEL model = 0;
    // Controller: model id * 100000 + unit number; LPC bootloader: unit number.
    quint32 serialNumber = 0;
    // 1 to 26 for the letters A to Z; 0 is the position before A ('@').
    quint8 hardwareRevision = 0;
    // 0 "MK22 512KB", 1 "MK22 1M", 2 "MK22 BGA", 3 "LPC55"; 0xFF until read.
    qint32 controllerType = DOSK_TYPE_NOT_READ;
    // 0 "FPGA BB3", 1 "Non FPGA BB3", 2 "RW48", 3 "Lumara / Sadri SL"; 0xFF until read.
    qint32 firmwareType = DOSK_TYPE_NOT_READ;
};

// Version records. Where a record travels as an integer, byte 0 is the least
// significant byte: 7.8.13 travels as 0x0D0807.

// Controller firmware; build is 0xFF when the controller answered with two bytes.
struct XmegaVer {
    quint8 major = 0;
    quint8 minor = 0;
    quint8 build = 0;

    quint32 packed() const { return quint32(major) | quint32(minor) << 8 | quint32(build) << 16; }
    static XmegaVer fromPacked(quint32 v) { return {quint8(v), quint8(v >> 8), quint8(v >> 16)}; }
};

// Radio-module application (on Vorna units, the combined radio image).
struct RadioAppVer {
    quint8 major = 0;
    quint8 minor = 0;
    quint8 build = 0;

    quint32 packed() const { return quint32(major) | quint32(minor) << 8 | quint32(build) << 16; }
    static RadioAppVer fromPacked(quint32 v) { return {quint8(v), quint8(v >> 8), quint8(v >> 16)}; }
};

// The radio version in the form the Vorna region dialogs take.
typedef RadioAppVer RadioVer;

// Video processor: three numbers as the unit reports them, shown in byte order.
struct FpgaVer {
    quint8 major = 0;
    quint8 minor = 0;
    quint8 build = 0;

    quint32 packed() const { return quint32(major) | quint32(minor) << 8 | quint32(build) << 16; }
    static FpgaVer fromPacked(quint32 v) { return {quint8(v), quint8(v >> 8), quint8(v >> 16)}; }
};

// USB bridge: as FpgaVer.
struct Fx3Ver {
    quint8 major = 0;
    quint8 minor = 0;
    quint8 build = 0;

    quint32 packed() const { return quint32(major) | quint32(minor) << 8 | quint32(build) << 16; }
    static Fx3Ver fromPacked(quint32 v) { return {quint8(v), quint8(v >> 8), quint8(v >> 16)}; }
};

// BLE module; travels as 16 bits, major in the low byte.
struct BleVer {
    quint8 major = 0;
    quint8 minor = 0;

    quint16 packed() const { return quint16(major | minor << 8); }
    static BleVer fromPacked(quint16 v) { return {quint8(v), quint8(v >> 8)}; }
};

// Radio-module MAC: four numbers as the radio reports them, in byte order.
struct RadioMacVer {
    quint8 v[4] = {0, 0, 0, 0};
};

// Model predicates.
bool IsDeviceTavrin(DOSK_MODEL model);
DoskSide_e getSide(DOSK_MODEL model);
bool isVornaModel(DOSK_MODEL model);
bool isNewApiCommsModel(DOSK_MODEL model);
bool isDosk3rdGenModel(DOSK_MODEL model);
bool IsTavrinMicroModel(DOSK_MODEL model);
bool doesDeviceUseMicroFlash(DOSK_MODEL model);
bool supportsFreqPresets(DOSK_MODEL model);
bool hasSAM4SProccessor(DOSK_MODEL model);
bool isDoskLite1MBModel(DOSK_MODEL model, quint8 hardwareRevision);
bool isDoskBGAModel(DOSK_MODEL model, quint8 hardwareRevision);
bool IsDeviceZeltoOrKindo(DOSK_MODEL model);
bool IsDeviceKindo(DOSK_MODEL model);
bool IsDeviceJWF(DOSK_MODEL model);
bool IsDeviceSadri(DOSK_MODEL model);
bool IsDeviceLumaraTower(DOSK_MODEL model);
bool IsDeviceOldDosk(DOSK_MODEL model);
bool isBrenikModel(DOSK_MODEL model);
bool IsDoskLiteNonFPGAModel(DOSK_MODEL model);
bool IsDoskLiteFPGAModel(DOSK_MODEL model);

// Version tests. isLessThanVersion compares major, minor, build as unsigned
// bytes; the packed form ignores the byte above byte 2.
bool isLessThanVersion(XmegaVer a, XmegaVer b);
bool isLessThanVersion(RadioAppVer a, RadioAppVer b);
bool isLessThanVersion(quint32 packedA, quint32 packedB);
bool useUNII5VornaRegions(RadioAppVer v);
bool hasValidRadio(RadioAppVer v);
bool doesDeviceUseNewRemoteAPILogic(DoskModelInfo info, XmegaVer v);
bool doesDeviceUseSupport512kbUSBPackects(DoskModelInfo info, XmegaVer v);
bool doesDeviceUseRadioMode(DoskModelInfo info, XmegaVer v);
