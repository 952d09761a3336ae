/*
 * Decides model and version questions by comparing plain values, without any state. Edition
 * membership rests on the TX list in isTavrinTx, from which RX ids are derived, and getSide builds
 * on both. The version tests reduce to one field-by-field comparison of XmegaVer, and the feature
 * predicates choose a threshold by firmware type before using it.
 */
#include "catalogue/devicemodels.h"

// The membership test does not read this table, so a new pair must be added to isTavrinTx as well.
const DOSK_MODEL kTavrinModelIds[20] = {
    TAVRIN_HD_TX,         TAVRIN_HD_RX,         TAVRIN_HD_CC_TX,      TAVRIN_HD_CC_RX,
    TAVRIN_4K_TX,         TAVRIN_4K_RX,         TAVRIN_MICRO_750_TX,  TAVRIN_MICRO_750_RX,
    TAVRIN_MICRO_2500_TX, TAVRIN_MICRO_2500_RX, TAVRIN_MICRO_5000_TX, TAVRIN_MICRO_5000_RX,
    TAVRIN_PRO_TX,        TAVRIN_PRO_RX,        TAVRIN_MK2_750_TX,    TAVRIN_MK2_750_RX,
    TAVRIN_MK2_2500_TX,   TAVRIN_MK2_2500_RX,   TAVRIN_MK2_5000_TX,   TAVRIN_MK2_5000_RX,
};

namespace {

bool isTavrinTx(DOSK_MODEL model)
{
    switch (model) {
    case TAVRIN_HD_TX:
    case TAVRIN_HD_CC_TX:
    case TAVRIN_4K_TX:
    case TAVRIN_MICRO_750_TX:
    case TAVRIN_MICRO_2500_TX:
    case TAVRIN_MICRO_5000_TX:
    case TAVRIN_PRO_TX:
    case TAVRIN_MK2_750_TX:
    case TAVRIN_MK2_2500_TX:
    case TAVRIN_MK2_5000_TX:
        return true;
    default:
        return false;
    }
}

} // namespace

// The lower bound keeps model - 1 from overflowing at the smallest integer. 2512 passes through
// 2511, while 2513 fails because 2512 is not a TX id.
bool IsDeviceTavrin(DOSK_MODEL model)
{
    // Every RX id is its TX partner plus one.
    return isTavrinTx(model) || (model > TAVRIN_HD_TX && isTavrinTx(model - 1));
}

DoskSide_e getSide(DOSK_MODEL model)
{
    // Edition models are settled by the TX list; the last-digit rule below serves other ids.
    if (IsDeviceTavrin(model))
        return isTavrinTx(model) ? DOSK_SIDE_TX : DOSK_SIDE_RX;
    // C++ remainder takes the sign of the dividend: a negative remainder is
    // no known side.
    const int r = model % 10;
    switch (r) {
    case 0:
    case 1:
    case 6:
    case 8:
        return DOSK_SIDE_TX;
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 9:
        return DOSK_SIDE_RX;
    default:
        return DOSK_SIDE_UNKNOWN;
    }
}

bool isVornaModel(DOSK_MODEL)
{
    // True for any id, even 0, so this does not show that a unit is known; IsDeviceTavrin does.
    return true;
}

bool isNewApiCommsModel(DOSK_MODEL)
{
    return false;
}

bool isDosk3rdGenModel(DOSK_MODEL)
{
    return false;
}

bool IsTavrinMicroModel(DOSK_MODEL model)
{
    switch (model) {
    case TAVRIN_MICRO_750_TX:
    case TAVRIN_MICRO_750_RX:
    case TAVRIN_MICRO_2500_TX:
    case TAVRIN_MICRO_2500_RX:
    case TAVRIN_MICRO_5000_TX:
    case TAVRIN_MICRO_5000_RX:
        return true;
    default:
        return false;
    }
}

bool doesDeviceUseMicroFlash(DOSK_MODEL model)
{
    return IsTavrinMicroModel(model);
}

bool supportsFreqPresets(DOSK_MODEL model)
{
    return model == TAVRIN_PRO_TX || model == TAVRIN_PRO_RX;
}

bool hasSAM4SProccessor(DOSK_MODEL)
{
    return false;
}

bool isDoskLite1MBModel(DOSK_MODEL, quint8)
{
    return false;
}

bool isDoskBGAModel(DOSK_MODEL, quint8)
{
    return false;
}

bool IsDeviceZeltoOrKindo(DOSK_MODEL)
{
    return false;
}

bool IsDeviceKindo(DOSK_MODEL)
{
    return false;
}

bool IsDeviceJWF(DOSK_MODEL)
{
    return false;
}

bool IsDeviceSadri(DOSK_MODEL)
{
    return false;
}

bool IsDeviceLumaraTower(DOSK_MODEL)
{
    return false;
}

bool IsDeviceOldDosk(DOSK_MODEL)
{
    return false;
}

bool isBrenikModel(DOSK_MODEL)
{
    return false;
}

bool IsDoskLiteNonFPGAModel(DOSK_MODEL)
{
    return false;
}

bool IsDoskLiteFPGAModel(DOSK_MODEL)
{
    return false;
}

bool isLessThanVersion(XmegaVer a, XmegaVer b)
{
    // The first differing field decides, compared as a number: 2.9.0 is less than 2.10.0. Equal
    // versions give false.
    if (a.major != b.major)
        return a.major < b.major;
    if (a.minor != b.minor)
        return a.minor < b.minor;
    return a.build < b.build;
}

bool isLessThanVersion(RadioAppVer a, RadioAppVer b)
{
    return isLessThanVersion(XmegaVer{a.major, a.minor, a.build}, XmegaVer{b.major, b.minor, b.build});
}

bool isLessThanVersion(quint32 packedA, quint32 packedB)
{
    // Packed values cannot be compared directly, because major is the lowest byte: 7.8.13 is
    // 0x0D0807 and 8.0.0 is 0x000008, which would sort the wrong way round.
    return isLessThanVersion(XmegaVer::fromPacked(packedA), XmegaVer::fromPacked(packedB));
}

bool useUNII5VornaRegions(RadioAppVer v)
{
    // 7.6 gives false, 7.7 and 8.0 give true; build plays no part.
    if (v.major != 7)
        return v.major > 7;
    return v.minor >= 7;
}

bool hasValidRadio(RadioAppVer v)
{
    // All three fields must match a pattern to be refused, so 0.0.1 is accepted.
    const bool allZero = v.major == 0 && v.minor == 0 && v.build == 0;
    const bool allOnes = v.major == 0xFF && v.minor == 0xFF && v.build == 0xFF;
    return !allZero && !allOnes;
}

namespace {

bool atLeast(XmegaVer v, quint8 major, quint8 minor, quint8 build)
{
    // Inclusive: 2.33.5 meets a limit of 2.33.5. A two-byte answer has build 0xFF, so 2.33 meets
    // it too.
    return !isLessThanVersion(v, XmegaVer{major, minor, build});
}

} // namespace

bool doesDeviceUseNewRemoteAPILogic(DoskModelInfo info, XmegaVer v)
{
    switch (info.firmwareType) {
    case DOSK_FIRMWARE_FPGA_BB3:
        return atLeast(v, 2, 33, 5);
    case DOSK_FIRMWARE_NON_FPGA_BB3:
        return atLeast(v, 2, 1, 8);
    case DOSK_FIRMWARE_RW48:
        return false;
    case DOSK_FIRMWARE_LUMARA_SADRI_SL:
        return atLeast(v, 2, 0, 49);
    default:
        // Types not listed, including the unread 0xFF, count as using the new logic.
        return true;
    }
}

bool doesDeviceUseSupport512kbUSBPackects(DoskModelInfo info, XmegaVer v)
{
    return info.controllerType == DOSK_CONTROLLER_LPC55 && info.firmwareType == DOSK_FIRMWARE_FPGA_BB3
           && atLeast(v, 2, 34, 1);
}

bool doesDeviceUseRadioMode(DoskModelInfo info, XmegaVer v)
{
    // Tested first because the default case below would otherwise give true for an unidentified
    // unit.
    if (info.model == 0 || info.controllerType == DOSK_CONTROLLER_LPC55)
        return false;
    switch (quint32(info.firmwareType)) {
    case DOSK_FIRMWARE_FPGA_BB3:
        return isLessThanVersion(v, XmegaVer{2, 30, 3});
    case DOSK_FIRMWARE_NON_FPGA_BB3:
    case DOSK_FIRMWARE_LUMARA_SADRI_SL:
        // The limit itself is included: 2.0.17 gives true and 2.0.18 false. The other two limits
        // are exclusive, so 2.30.3 already gives false for FPGA BB3.
        return !isLessThanVersion(XmegaVer{2, 0, 17}, v);
    case DOSK_FIRMWARE_RW48:
        return isLessThanVersion(v, XmegaVer{2, 27, 11});
    default:
        return true;
    }
}
