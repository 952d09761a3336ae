// Settings pages: the frequency channel, quality, broadcast, fan and audio
// phase buttons, each by the settings-button pattern.
#include "ui/updatesdialog.h"

#include "analytics/googleanalytics.h"
#include "app/brand.h"
#include "catalogue/devicemodels.h"
#include "device/doskcommsthread.h"
#include "ui/apihighqualitymodedialog.h"
#include "ui/audiophasecontroldialog.h"
#include "ui/configfreqchannelsdialog.h"
#include "ui/fancontroldialog.h"
#include "ui/highqualitymodedialog.h"
#include "ui/settingchoice.h"
#include "ui/uplinkmodedialog.h"

// Each handler hands runSettingsButton a ready-flag query (nullptr where there is none), a
// callable and a message. The callable reads the present value from the worker, puts it into a
// modal dialog and returns the step that sends the user's choice. An empty function returned
// instead means there is nothing to send. The send step captures its values by copy, because the
// callable's locals are gone once it has returned. The channel and quality pages pick one of two
// variants by isNewApiCommsModel, and must read back from the variant they filled.
void updatesdialog::on_selectFreqChannelsButton_clicked()
{
    runSettingsButton(
        [this](bool *ready) { return worker->getFreqChannelsReadyFlag(ready); },
        [this]() -> std::function<void()> {
            signed char region = 0;
            worker->getRegion(&region);
            // The size comes from the dialog's own constant, which also sizes the tables read back
            // below. It starts zeroed, so entries the worker does not fill are 0.
            unsigned char list[ConfigFreqChannelsDialog::kChannelListBytes] = {};
            signed char count = 0;
            worker->getFrequencyChannels(list, &count);
            analytics->sendEvent(analyticsDialog, QByteArrayLiteral("Configuration"),
                                 QByteArrayLiteral("Edit Channels"), QByteArray());
            // Asked once and kept: the same answer must decide how the table is filled before
            // exec() and how it is read afterwards.
            const bool newApi = isNewApiCommsModel(worker->getDoskModelInfo().model);
            if (newApi) {
                unsigned char bandwidth = 0;
                worker->getBandwidth(&bandwidth);
                freqChannelsDialog->initApiFreqChannelTable(list, count, region, bandwidth, false);
                freqChannelsDialog->setApiFreqChannelTable();
            } else {
                freqChannelsDialog->setFreqChannelTable(list, region);
            }
            // An empty std::function tells the caller that nothing is to be sent.
            if (freqChannelsDialog->exec() != QDialog::Accepted)
                return {};
            if (newApi) {
                // The radio button's state is used twice: to read the table, and as the band value
                // sent along with it. A checked button gives 1 in both places, an unchecked one 0.
                const unsigned char twenty = freqChannelsDialog->getRadioButtonChecked() ? 1 : 0;
                // A QByteArray rather than a plain array, so that the send step can hold the data
                // itself and not a pointer into this callable's stack.
                QByteArray table(ConfigFreqChannelsDialog::kChannelListBytes, '\0');
                signed char used = 0;
                freqChannelsDialog->getApiFreqChannelFromTable(reinterpret_cast<unsigned char *>(table.data()), &used,
                                                               twenty);
                // Captures are const inside a lambda that is not mutable, while the setter takes
                // non-const pointers, hence the local copies. Calling data() on the copy detaches
                // it, so the captured table stays unchanged.
                return [this, table, used, twenty] {
                    QByteArray t = table;
                    signed char c = used;
                    unsigned char band = twenty;
                    worker->setApiFrequencyChannels(reinterpret_cast<unsigned char *>(t.data()), &c, &band);
                };
            }
            // The older table has neither a used count nor a band: the bytes alone are sent.
            QByteArray table(ConfigFreqChannelsDialog::kChannelListBytes, '\0');
            freqChannelsDialog->getFreqChannelFromTable(reinterpret_cast<unsigned char *>(table.data()));
            return [this, table] {
                QByteArray t = table;
                worker->setFrequencyChannels(reinterpret_cast<unsigned char *>(t.data()));
            };
        },
        QStringLiteral("%1 Settings - applying new Frequencies Setting.\n").arg(brandDeviceWord));
}

void updatesdialog::on_setHighQualityModeButton_clicked()
{
    runSettingsButton(
        [this](bool *ready) { return worker->getHighQualityReadyFlag(ready); },
        [this]() -> std::function<void()> {
            unsigned char mode = 0;
            worker->getHighQualityMode(&mode);
            // Has no initial value: both branches set it, or return, before it is read.
            unsigned char chosen;
            // Uses the stored model info, not a fresh query as the channel page does. The two
            // dialogs are separate objects, so the mode must be set on the one that is shown.
            if (isNewApiCommsModel(lastDoskModelInfo.model)) {
                apiQualityDialog->setApiHighQualityMode(mode);
                if (apiQualityDialog->exec() != QDialog::Accepted)
                    return {};
                chosen = apiQualityDialog->getApiHighQualityMode();
            } else {
                qualityDialog->setHighQualityMode(mode);
                if (qualityDialog->exec() != QDialog::Accepted)
                    return {};
                chosen = qualityDialog->getHighQualityMode();
            }
            // No item chosen: nothing the user asked for to send.
            if (chosen == settingchoice::kNoChoice)
                return {};
            // Holds the value, not the dialog: whatever the dialog is set to later does not change
            // what is sent.
            return [this, chosen] {
                unsigned char value = chosen;
                worker->setHighQualityMode(&value);
            };
        },
        QStringLiteral("%1 Settings - Applying new Quality setting.\n").arg(brandDeviceWord));
}

// Same steps as the quality page, but the choice is a bool. It has no spare value for "nothing
// chosen", so an accepted dialog leads to a send even if the setting is unchanged.
void updatesdialog::on_setBroadcastModeButton_clicked()
{
    runSettingsButton(
        [this](bool *ready) { return worker->getUplinkReadyFlag(ready); },
        [this]() -> std::function<void()> {
            bool on = false;
            worker->getUplinkMode(&on);
            uplinkDialog->setUplinkMode(on);
            if (uplinkDialog->exec() != QDialog::Accepted)
                return {};
            const bool chosen = uplinkDialog->getUplinkMode();
            return [this, chosen] {
                bool value = chosen;
                worker->setUplinkMode(&value);
            };
        },
        QStringLiteral("%1 Settings - Applying new uplink mode setting.\n").arg(brandDeviceWord));
}

void updatesdialog::on_selectFanModeButton_clicked()
{
    // The fan mode is never read from the unit: no ready flag to wait for.
    runSettingsButton(
        nullptr,
        [this]() -> std::function<void()> {
            // Preset to 0, so the dialog gets a defined value even if the call leaves it alone.
            unsigned char mode = 0;
            worker->getFanOperationMode(&mode);
            fanDialog->setFanControlMode(mode);
            if (fanDialog->exec() != QDialog::Accepted)
                return {};
            const unsigned char chosen = fanDialog->getFanControlMode();
            // Accepted without a selection: kNoChoice is a marker and must not reach the worker as
            // a fan mode.
            if (chosen == settingchoice::kNoChoice)
                return {};
            return [this, chosen] {
                unsigned char value = chosen;
                worker->setFanOperationMode(&value);
            };
        },
        QStringLiteral("%1 Settings - applying new fan operation mode setting.\n").arg(brandDeviceWord));
}

// Like the fan page, this one passes no ready-flag query and treats both a cancel and an accepted
// dialog without a choice as nothing to send.
void updatesdialog::on_setAudioPhaseButton_clicked()
{
    runSettingsButton(
        nullptr,
        [this]() -> std::function<void()> {
            unsigned char mode = 0;
            worker->getAudioPhase(&mode);
            audioPhaseDialog->setAudioPhaseMode(mode);
            if (audioPhaseDialog->exec() != QDialog::Accepted)
                return {};
            // Read right after exec() and kept const; the send step copies it once more only
            // because the setter wants a writable pointer.
            const unsigned char chosen = audioPhaseDialog->getAudioPhaseMode();
            if (chosen == settingchoice::kNoChoice)
                return {};
            return [this, chosen] {
                unsigned char value = chosen;
                worker->setAudioPhase(&value);
            };
        },
        QStringLiteral("%1 Settings - Applying new Audio Phase Detection setting.\n").arg(brandDeviceWord));
}
