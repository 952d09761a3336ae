// Feeds arbitrary packageinfo.json bytes to both package-description parsers
// as a package load does: first the supported models, then the components
// for each supported model and revision and for a few other units.

#include "catalogue/cdosk.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CDosk dosk;
    const QByteArray json(reinterpret_cast<const char *>(data), int(size));

    dosk.updateStringsForFirmwareFileNotLoaded();
    // File names the seeds use, so that both "present" and "missing" occur.
    dosk.packageFiles = {fileAndInfo{0, QStringLiteral("ctrl.bin"), QByteArray("c")},
                         fileAndInfo{0, QStringLiteral("fpga.rpd"), QByteArray("f")},
                         fileAndInfo{0, QStringLiteral("radio.rir"), QByteArray()},
                         fileAndInfo{0, QStringLiteral("packageinfo.json"), json}};

    if (dosk.parsePackageInfoJsonFileDataGetPkgVerAndDeviceModels(json)) {
        for (const SupportedModelRecord &r : dosk.supportedModels) {
            if (!IsDeviceTavrin(r.model) || r.lines.size() > 9)
                __builtin_trap();
            dosk.parsePackageInfoJsonFileData(json, r.model, r.revMin);
            dosk.parsePackageInfoJsonFileData(json, r.model, r.revMax);
            (void)dosk.supportsModelId(r.model, r.revMin);
        }
    }
    dosk.parsePackageInfoJsonFileData(json, 2511, 1);
    dosk.parsePackageInfoJsonFileData(json, 9999, 0);
    dosk.parsePackageInfoJsonFileData(json, -1, 255);
    return 0;
}
