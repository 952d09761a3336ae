// The settings pass of the running worker against a simulated Vorna unit:
// the order of the requests and the common rule, what each request puts on
// the wire, the radio USB mode subset and the remote command.
#include "settingsfixture.h"

#include <QTcpSocket>

// Lets a Result be held in a QVariant, as Qt needs for values that pass through its generic
// containers.
Q_DECLARE_METATYPE(Result)

class TestSettingsService : public QObject
{
    Q_OBJECT

private slots:
    // Test mode sends the standard paths to separate test directories, so a run does not read or
    // overwrite the user's own settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The pending requests in the pass's order, whatever order they came in.
    void servesInTheFixedOrder()
    {
        SettingsUnit u;
        QVERIFY(u.start());
        char name[DoskCommsThread::kOsdNameBytes + 1] = "Stage";
        signed char region = 7;
        // The requests are posted in exactly the reverse of the expected order, so serving them by
        // arrival would fail the comparison. They also have to be pending together: a pass that
        // started after the first post would report the trace level before the region.
        u.postTogether([&] {
            u.worker.setRadioTraceLevel(5);
            u.worker.setLoadedLUTSplitScreen();
            u.worker.setLoadedLUTOff();
            u.worker.setLoadedLUTOn();
            u.worker.setApiTxOsdName(name);
            u.worker.setRegion(&region, false);
        });
        const QList<Result> expected = {
            {true, SETTINGS_REQUEST_REGION},   {true, SETTINGS_REQUEST_OSD_NAME},
            {true, SETTINGS_REQUEST_LUT_ON},   {true, SETTINGS_REQUEST_LUT_OFF},
            {true, SETTINGS_REQUEST_LUT_SPLIT_SCREEN}, {true, SETTINGS_REQUEST_TRACE_LEVEL},
        };
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), expected.size(), kWaitMs);
        QCOMPARE(u.results(), expected);
        // Each served request has to take its bit out of the mask, or the next pass would serve it
        // again.
        QCOMPARE(u.pendingMask(), quint64(0));
    }

    // A request posted while the pass runs is served in it when its turn is
    // still to come, else in the next pass.
    void postedDuringThePass()
    {
        SettingsUnit u;
        QVERIFY(u.start());
        // Holds the worker inside the LUT on step. By the fixed order the region step is then
        // already behind it and the trace level step still ahead, which gives one request of each
        // kind to post.
        CommandGate lutOn(u.unit(), 0x60, SimulatedUnit::Reply{true, QByteArray(1, 0)});
        lutOn.close();
        u.worker.setLoadedLUTOn();
        // The posts below must wait for this. Posted any earlier, the region could still be picked
        // up in the same pass and would then be reported first.
        QVERIFY(lutOn.waitHeld());
        signed char region = 9;
        u.worker.setRegion(&region, false);
        u.worker.setRadioTraceLevel(2);
        lutOn.open();
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 3, kWaitMs);
        // The trace level overtakes the region although it was posted after it: it joins the
        // running pass, while the region has to wait for the next one.
        QCOMPARE(u.results(), (QList<Result>{{true, SETTINGS_REQUEST_LUT_ON},
                                             {true, SETTINGS_REQUEST_TRACE_LEVEL},
                                             {true, SETTINGS_REQUEST_REGION}}));
    }

    // What each request puts on the wire: the radio API write, then the
    // controller command that makes the unit take it; the poll reads the
    // item again afterwards.
    void radioApiRequests_data()
    {
        // The columns follow one value through the round trip: what the caller sets, the parameter
        // bytes the radio receives under apiId, the controller command that follows, and what the
        // poll reads back.
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("firmwareType");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<quint16>("apiId");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<quint8>("restart");
        QTest::addColumn<QByteArray>("readBack");
        const QByteArray longName("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
        // The firmware type decides the command that follows a region write: 0x27 for type 0, 0x15
        // for types 1 and 3.
        QTest::newRow("region, firmware type 0") << "region" << 0 << bytes("07") << quint16(0x58) << bytes("07")
                                                 << quint8(0x27) << bytes("07");
        QTest::newRow("region, firmware type 1") << "region" << 1 << bytes("10") << quint16(0x58) << bytes("10")
                                                 << quint8(0x15) << bytes("10");
        QTest::newRow("region, firmware type 3") << "region" << 3 << bytes("11") << quint16(0x58) << bytes("11")
                                                 << quint8(0x15) << bytes("11");
        // The 26 letters and four digits go out as 31 bytes, because the terminating zero is part
        // of the write. Reading back gives ABCDEFGHIJ.
        QTest::newRow("name of 30 characters") << "name" << 0 << longName << quint16(0x159)
                                               << longName + QByteArray(1, '\0') << quint8(0x27)
                                               << longName.left(10); // the poll reads ten bytes back
        // The explicit length of 6 takes in the literal's terminating zero, so the expected bytes
        // are the five letters and a zero.
        QTest::newRow("short name") << "name" << 0 << QByteArray("Stage") << quint16(0x159)
                                    << QByteArray("Stage", 6) << quint8(0x27) << QByteArray("Stage");
        // An empty name is not sent as a lone zero: the byte ff goes before the terminator, and
        // the name still reads back as empty.
        QTest::newRow("empty name") << "name" << 0 << QByteArray() << quint16(0x159) << bytes("ff00")
                                    << quint8(0x27) << QByteArray();
    }
    void radioApiRequests()
    {
        QFETCH(QString, request);
        QFETCH(int, firmwareType);
        QFETCH(QByteArray, value);
        QFETCH(quint16, apiId);
        QFETCH(QByteArray, sent);
        QFETCH(quint8, restart);
        QFETCH(QByteArray, readBack);
        SettingsUnit u{quint8(firmwareType)};
        QVERIFY(u.start());
        // Drops the commands recorded while starting, so that the restart checks below see just
        // what came after the request.
        u.unit().clearRecords();
        quint64 id;
        if (request == QLatin1String("region")) {
            id = SETTINGS_REQUEST_REGION;
            signed char region = value.at(0);
            u.worker.setRegion(&region, false);
        } else {
            id = SETTINGS_REQUEST_OSD_NAME;
            // The buffer is zeroed first because the copy below brings no terminator of its own.
            char name[DoskCommsThread::kOsdNameBytes + 1] = {};
            memcpy(name, value.constData(), size_t(value.size()));
            u.worker.setApiTxOsdName(name);
        }
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(true, id));
        QCOMPARE(u.radioParams(apiId).last(), sent);
        const QList<quint8> commands = u.unit().commandIds();
        QVERIFY(commands.contains(restart));
        // The two restart commands exclude each other, so the one belonging to the other firmware
        // types must be absent.
        QVERIFY(!commands.contains(restart == 0x27 ? 0x15 : 0x27));

        if (request == QLatin1String("region")) {
            // The result comes before the read-back, so the value has to be waited for. Zero is a
            // safe start for the comparison, since the region rows use 7, 0x10 and 0x11.
            signed char region = 0;
            QTRY_VERIFY_WITH_TIMEOUT(u.worker.getRegion(&region) && region == value.at(0), kWaitMs);
            // The unit is entered again, with its new region.
            QTRY_VERIFY_WITH_TIMEOUT(u.connectedDevices().size() == 1
                                         && u.connectedDevices().first().region == value.at(0), kWaitMs);
            QVERIFY(u.pairing.contains({-1, false, 0}));
        } else {
            char name[DoskCommsThread::kOsdNameBytes + 1] = {};
            bool ready = false;
            // The ready flag is tested before the name, so a name that has not been read again yet
            // does not count. Building the QByteArray from the buffer stops at the first zero
            // byte, which is why readBack holds no terminator.
            QTRY_VERIFY_WITH_TIMEOUT(u.worker.getTxNameReadyFlag(&ready) && ready && u.worker.getApiTxOsdName(name)
                                         && QByteArray(name) == readBack, kWaitMs);
        }
    }

    // The other units of the connected list are closed and the list starts
    // again from the unit that changed its region.
    void regionClosesTheOtherUnits()
    {
        SettingsUnit u;
        // The second unit differs from the first in the last part of its serial number alone: 2541
        // * 100000 + 43 gives 254100043, against 254100042 for the unit the worker holds.
        auto second = u.fixture.bus.addUnit(2541, 43);
        QVERIFY(u.start());
        QTRY_VERIFY_WITH_TIMEOUT(u.connectedDevices().size() == 1, kWaitMs);
        QVector<UsbDeviceInfo> found;
        u.fixture.bus.enumerate(&found);
        UsbHandle other;
        // Looks for the unit that the worker does not hold: the first one that can be opened and
        // claimed and whose handle differs from the worker's. That handle stays open, so that the
        // region change has something to close.
        for (const UsbDeviceInfo &d : found) {
            UsbHandle h;
            if (u.fixture.bus.open(d, &h) == 0 && u.fixture.bus.claimInterface(h, 1) == 0 && h != u.worker.currentUsbHandle()) {
                other = h;
                break;
            }
        }
        QVERIFY(!other.isNull());
        {
            // The worker thread uses the same list, so the entry is added under its mutex. It
            // makes the second unit look like one the worker connected itself.
            QMutexLocker l(&u.worker.mutex);
            ConnectedDevice d;
            d.handle = other;
            d.modelInfo.serialNumber = 2541u * 100000u + 43u;
            u.devices.append(d);
        }
        // Asked to disconnect the handle it is working with, the worker returns false; the unit
        // that takes the region below is therefore still the current one.
        QVERIFY(!u.worker.disconnectFromDoskUsbDevice(u.worker.currentUsbHandle()));
        signed char region = 13;
        u.worker.setRegion(&region, false);
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(true, SETTINGS_REQUEST_REGION));
        QVERIFY(u.lines().contains(QStringLiteral("Wired Pairing: Device Removed\n")));
        // Claiming interface 1 worked on this handle earlier, so a failure now shows that the
        // handle was really closed and not just dropped from the list.
        QVERIFY(u.fixture.bus.claimInterface(other, 1) != 0);
        // Waits for the list to be built again: one entry, carrying the new region. The serial
        // number then tells that the survivor is the unit that was changed and not the one added
        // by hand.
        QTRY_VERIFY_WITH_TIMEOUT(u.connectedDevices().size() == 1 && u.connectedDevices().first().region == 13, kWaitMs);
        QCOMPARE(u.connectedDevices().first().modelInfo.serialNumber, 2541u * 100000u + 42u);
    }

    // A refused region write fails the region alone and takes the pending
    // name along: the name is never written and gets no result.
    void failureClearsTheRest_data()
    {
        QTest::addColumn<int>("refusal");
        // Both ways a write can go wrong are covered, an explicit refusal and silence, and both
        // must end in the same single failure.
        QTest::newRow("negative acknowledge") << int(FakeRadio::Refusal::Nack);
        QTest::newRow("no answer") << int(FakeRadio::Refusal::Silence);
    }
    void failureClearsTheRest()
    {
        QFETCH(int, refusal);
        SettingsUnit u;
        QVERIFY(u.start());
        u.radio().refuse(0x58, FakeRadio::Refusal(refusal));
        signed char region = 1;
        char name[DoskCommsThread::kOsdNameBytes + 1] = "Stage";
        // Posted together so that the name is already pending when the region, which comes first
        // in the order, fails. Posted later, it would be a fresh request and would be served
        // normally.
        u.postTogether([&] {
            u.worker.setRegion(&region, false);
            u.worker.setApiTxOsdName(name);
        });
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(false, SETTINGS_REQUEST_REGION));
        QCOMPARE(u.pendingMask(), quint64(0));
        // Two further passes give a name request that had wrongly survived the time to be served,
        // so the unchanged result count means something.
        QVERIFY(u.waitPasses(2));
        QCOMPARE(u.results().size(), 1);
        QVERIFY(u.radioParams(0x159).isEmpty());
        // The simulated radio still has the region it started with, 4, and not the 1 that was
        // asked for.
        QCOMPARE(u.radio().region(), quint8(4));
    }

    // The LUT switches and the IR key: one controller command or key frame,
    // a Status line for the switches, and a failure for no answer.
    void controllerRequests_data()
    {
        // The unanswered rows expect the same Status line as the answered ones: the line tells
        // that the command was attempted, and success or failure is left to the result.
        QTest::addColumn<quint64>("id");
        QTest::addColumn<quint8>("command");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("answered");
        QTest::newRow("LUT on") << quint64(SETTINGS_REQUEST_LUT_ON) << quint8(0x60)
                                << "Upgrade Status - Enabling LUT\n" << true;
        QTest::newRow("LUT off") << quint64(SETTINGS_REQUEST_LUT_OFF) << quint8(0x61)
                                 << "Upgrade Status - Disabling LUT\n" << true;
        QTest::newRow("split screen") << quint64(SETTINGS_REQUEST_LUT_SPLIT_SCREEN) << quint8(0x62)
                                      << "Upgrade Status - Set Split Screen\n" << true;
        QTest::newRow("LUT on unanswered") << quint64(SETTINGS_REQUEST_LUT_ON) << quint8(0x60)
                                           << "Upgrade Status - Enabling LUT\n" << false;
        QTest::newRow("split screen unanswered") << quint64(SETTINGS_REQUEST_LUT_SPLIT_SCREEN) << quint8(0x62)
                                                 << "Upgrade Status - Set Split Screen\n" << false;
    }
    void controllerRequests()
    {
        QFETCH(quint64, id);
        QFETCH(quint8, command);
        QFETCH(QString, line);
        QFETCH(bool, answered);
        SettingsUnit u;
        QVERIFY(u.start());
        // The fault is tied to this one command and does not run out. The unit goes on answering
        // everything else, so it is not taken for lost, and a repeated command would meet the same
        // silence.
        if (!answered)
            u.unit().addFault(Fault::DropReply, kFaultForever, command);
        // The switches carry no value, so the request bit is posted directly with a null pointer
        // in place of data.
        u.worker.postSettings(id, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(answered, id));
        QVERIFY(u.unit().commandIds().contains(command));
        QVERIFY(u.lines().contains(line));
    }

    void irKey_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered") << true;
        QTest::newRow("refused") << false;
    }
    void irKey()
    {
        QFETCH(bool, answered);
        SettingsUnit u;
        QVERIFY(u.start());
        // Frame 0x20 carries the IR key. The refusal lasts for the whole test, so sending the key
        // again could not turn the failure into a success.
        if (!answered)
            u.frames->addFault(SimRadio::RadioFault::Nak, kFaultForever, 0x20);
        u.worker.setIrCommand(0x42);
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(answered, SETTINGS_REQUEST_IR_COMMAND));
        QVERIFY(!u.frames->frames().isEmpty());
        // The seven payload bytes end in the key, 0x42. The check holds in the refused row too,
        // since the frame reaches the radio before it is refused.
        QCOMPARE(u.frames->frames().last().payload, bytes("ff00000008 0042"));
    }

    // The trace level is written once more after a refused write.
    void traceLevel_data()
    {
        // refusedCalls counts calls of the worker's radio write, not single commands on the wire;
        // one call may repeat a refused command several times, and the test measures how often.
        QTest::addColumn<int>("refusedCalls");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("first write taken") << 0 << true;
        QTest::newRow("second write taken") << 1 << true;
        QTest::newRow("both refused") << 2 << false;
    }
    void traceLevel()
    {
        QFETCH(int, refusedCalls);
        QFETCH(bool, succeeded);
        SettingsUnit u;
        QVERIFY(u.start());
        // Count how many radio commands one refused write makes, then refuse
        // that many times the number of calls asked for.
        auto refusals = std::make_shared<QAtomicInt>(0);
        // The counter's old value decides: with N stored, the next N writes are refused and those
        // after them accepted. It is atomic because the handler can run on another thread than the
        // test, and shared so that it lives as long as the handler does.
        u.radio().setHandler(0x3EF, [refusals](const FakeRadio::Received &) {
            FakeRadio::Answer a;
            a.nack = refusals->fetchAndAddRelaxed(-1) > 0;
            return a;
        });
        u.radio().refuse(0x3F0, FakeRadio::Refusal::Nack);
        const int before = u.radioParams(0x3EF).size();
        quint64 writesPerCall = 0;
        {
            // One call of the worker's radio write against a radio that
            // refuses everything, to learn its attempts.
            refusals->storeRelaxed(1000);
            u.worker.setRadioTraceLevel(9);
            QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
            // A refused request makes two calls, hence the division. If one call made 3 attempts,
            // 6 writes would be counted here and writesPerCall would be 3.
            writesPerCall = quint64(u.radioParams(0x3EF).size() - before) / 2;
            // Empties the record of the measuring request, so that waiting for one result below
            // waits for the request under test.
            u.finished.clear();
        }
        // With zero here nothing would be refused below, and the rows with refusals would not test
        // what they name.
        QVERIFY(writesPerCall > 0);
        // With 3 writes per call, one refused call stores 3 and two refused calls store 6, so the
        // refusals end exactly on the border between two calls.
        refusals->storeRelaxed(int(writesPerCall) * refusedCalls);
        const int start = u.radioParams(0x3EF).size();
        u.debug.clear();
        u.worker.setRadioTraceLevel(5);
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(succeeded, SETTINGS_REQUEST_TRACE_LEVEL));
        QCOMPARE(u.radioParams(0x3EF).last(), bytes("05"));
        // The total shows that there are two calls and no third. With 3 writes per call, the rows
        // give 1 write, then 3 + 1 = 4 writes, and 6 when both calls are refused.
        QCOMPARE(quint64(u.radioParams(0x3EF).size() - start),
                 succeeded ? writesPerCall * quint64(refusedCalls) + 1 : writesPerCall * 2);
        QVERIFY(u.lines().contains(QStringLiteral("Setting Status - Set Trace Level in Vantrel device\n")));
    }

    // Trace mode on sets the level and opens the trace handle; off closes it
    // and sets the level back to 3. The flag follows the handle.
    void traceMode()
    {
        SettingsUnit u;
        QVERIFY(u.start());
        // The flag is written by the worker thread, so it is read under the worker's mutex.
        auto active = [&] {
            QMutexLocker l(&u.worker.mutex);
            return u.worker.traceModeActive;
        };
        u.worker.setRadioTraceLevel(6);
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        u.worker.setRadioTraceMode(1);
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 2, kWaitMs);
        QVERIFY(u.lines().contains(QStringLiteral("Setting Status - Set Trace Mode in Vantrel device\n")));
        QCOMPARE(u.radioParams(0x3EF).last(), bytes("06"));
        // The test does not demand that the trace handle opens. It demands that the flag agrees
        // with the handle and that the result of the request agrees with the flag, which holds in
        // either case.
        QCOMPARE(active(), VornaGlue::instance()->traceHandleOpen());
        QCOMPARE(u.results().at(1).first, active());
        u.worker.setRadioTraceMode(0);
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 3, kWaitMs);
        // Switching off has to succeed whether or not the handle was open before.
        QCOMPARE(u.results().at(2), Result(true, SETTINGS_REQUEST_TRACE_MODE));
        QVERIFY(!active());
        QVERIFY(!VornaGlue::instance()->traceHandleOpen());
        // The level of 6 set at the start is not kept: closing writes 3.
        QCOMPARE(u.radioParams(0x3EF).last(), bytes("03"));
    }

    // The remote command byte for byte: what the unit gets and the reply.
    void remoteCommand_data()
    {
        // The first request byte picks the class: 10 for a query, 11 for a controller command, 12
        // for a radio command. The replies repeat the class and the command bytes before any data.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("controllerCommand"); // -1: none expected
        QTest::addColumn<QByteArray>("controllerData");
        QTest::addColumn<int>("radioId");           // -1: none expected
        QTest::addColumn<QByteArray>("radioParams");
        QTest::addColumn<QByteArray>("reply");
        const QByteArray none;
        // A radio id is sent low byte first, and the top bit of the third byte marks a write. So
        // 12 01 81 is a write to id 0x0101, and the reply gives the third byte without the mark,
        // 01, followed by a zero.
        QTest::newRow("radio write without data") << bytes("120181") << -1 << none << 0x0101 << none
                                                  << bytes("12010100");
        QTest::newRow("radio write with data") << bytes("12058109") << -1 << none << 0x0105 << bytes("09")
                                               << bytes("12050100");
        // Without the mark in the third byte the command is a read: 12 34 01 addresses id 0x0134,
        // 05 06 are its parameters, and the answer ab cd follows the three repeated bytes.
        QTest::newRow("radio read") << bytes("1234010506") << -1 << none << 0x0134 << bytes("0506")
                                    << bytes("123401abcd");
        QTest::newRow("controller command without data") << bytes("110000") << 0x00 << none << -1 << none
                                                         << bytes("110000");
        // The data starts at the fourth byte: 11 70 00 09 is command 0x70 with the one byte 09,
        // and the reply has the unit's 42 in the same place.
        QTest::newRow("controller command with data") << bytes("11700009") << 0x70 << bytes("09") << -1 << none
                                                      << bytes("11700042");
        // The error text for a controller command ends in a line feed and the one for a radio
        // command does not. The replies are compared byte for byte, so the difference counts.
        QTest::newRow("controller command unanswered") << bytes("117100") << 0x71 << none << -1 << none
                                                       << QByteArray("Error Executing cmd\n");
        QTest::newRow("radio command refused") << bytes("123501") << -1 << none << 0x0135 << none
                                               << QByteArray("Error Executing cmd");
        QTest::newRow("query 1") << bytes("100100") << -1 << none << -1 << none << bytes("100100");
        // Bytes missing from a short request count as zero, so 10 01 gets the same reply as 10 01
        // 00. The class alone, 11, in the same way becomes controller command 0x00.
        QTest::newRow("query 1 in two bytes") << bytes("1001") << -1 << none << -1 << none << bytes("100100");
        // An unknown query still produces a response, an empty one, whereas an unknown class gets
        // a text.
        QTest::newRow("unknown query") << bytes("100200") << -1 << none << -1 << none << QByteArray();
        QTest::newRow("unknown class") << bytes("130000") << -1 << none << -1 << none
                                       << QByteArray("Command Not Recognized");
        QTest::newRow("nothing at all") << QByteArray() << -1 << none << -1 << none
                                        << QByteArray("Command Not Recognized");
        QTest::newRow("class alone") << bytes("11") << 0x00 << none << -1 << none << bytes("110000");
    }
    void remoteCommand()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, controllerCommand);
        QFETCH(QByteArray, controllerData);
        QFETCH(int, radioId);
        QFETCH(QByteArray, radioParams);
        QFETCH(QByteArray, reply);
        SettingsUnit u;
        // The special answers are put in place before the worker starts: 0x70 returns 42, id
        // 0x0134 reads as ab cd and id 0x0135 is refused. Command 0x71 gets no handler here, and
        // its row expects the error text.
        u.unit().setHandler(0x70, [](quint8, const QByteArray &) { return SimulatedUnit::Reply{true, bytes("42")}; });
        u.radio().setReadAnswer(0x0134, bytes("abcd"));
        u.radio().refuse(0x0135, FakeRadio::Refusal::Nack);
        QVERIFY(u.start());
        // Waits for a full pass first, so that the traffic of connecting is over before the
        // records are cleared and the radio commands counted.
        QVERIFY(u.waitPasses(1));
        u.unit().clearRecords();
        const int radioBefore = u.radio().commands().size();
        QTcpSocket socket;
        QVERIFY(u.worker.setTcpClientRequest(&socket, reinterpret_cast<unsigned char *>(request.data()),
                                             quint16(request.size())));
        QTRY_COMPARE_WITH_TIMEOUT(u.responses.size(), 1, kWaitMs);
        // The response carries the socket the request came with, which is how the receiver knows
        // where to send the reply.
        QCOMPARE(u.responses.first().at(0).value<QTcpSocket *>(), &socket);
        QCOMPARE(u.responses.first().at(1).toByteArray(), reply);
        QCOMPARE(u.pendingMask(), quint64(0));
        // A remote command is answered through its response alone; a settings result as well would
        // announce a request that the window never made.
        QVERIFY(u.finished.isEmpty());

        if (controllerCommand >= 0) {
            bool seen = false;
            // The whole record is searched, because the running poll sends commands of its own and
            // the expected one need not be the first or the last.
            for (const SimulatedUnit::Command &c : u.unit().commands())
                if (c.cmd == controllerCommand && c.data == controllerData)
                    seen = true;
            QVERIFY(seen);
        }
        const QList<FakeRadio::Received> radio = u.radio().commands().mid(radioBefore);
        if (radioId >= 0) {
            QVERIFY(!radio.isEmpty());
            QCOMPARE(int(radio.last().id), radioId);
            QCOMPARE(radio.last().params, radioParams);
            // The bare glue call: no pass-through switching around it.
            QVERIFY(!u.unit().commandIds().contains(0x31));
        } else {
            for (const FakeRadio::Received &r : radio)
                QVERIFY2(r.id != 0x0101 && r.id != 0x0134, "no radio command expected");
        }
    }

    // A unit lost with requests pending fails them all in one report.
    void disconnectFailsEverythingPending()
    {
        SettingsUnit u;
        QVERIFY(u.start());
        // Stops the worker at its ping, command 0x00, so that the three requests below gather
        // without a pass serving one of them.
        CommandGate ping(u.unit(), 0x00);
        ping.close();
        QVERIFY(ping.waitHeld());
        signed char region = 3;
        char name[DoskCommsThread::kOsdNameBytes + 1] = "Stage";
        u.worker.setRegion(&region, false);
        u.worker.setApiTxOsdName(name);
        u.worker.setLoadedLUTOn();
        // The unit has to go while the ping is still held. With the gate opened first, the worker
        // could start on the region before the unit was lost.
        u.unit().unplug();
        ping.open();
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        // The single result carries the three request bits joined by OR, instead of one result for
        // each request.
        QCOMPARE(u.results().first(),
                 Result(false, SETTINGS_REQUEST_REGION | SETTINGS_REQUEST_OSD_NAME | SETTINGS_REQUEST_LUT_ON));
        QVERIFY(u.radioParams(0x58).isEmpty());
    }

    // Radio USB mode: the region goes to storage cell 1, then the RX resets
    // its video processor and the TX restarts its radio.
    void radioModeRegion_data()
    {
        QTest::addColumn<quint8>("side");
        QTest::addColumn<bool>("refused");
        QTest::newRow("RX") << quint8(DOSK_SIDE_RX) << false;
        QTest::newRow("TX") << quint8(DOSK_SIDE_TX) << false;
        QTest::newRow("storage write refused") << quint8(DOSK_SIDE_RX) << true;
    }
    void radioModeRegion()
    {
        QFETCH(quint8, side);
        QFETCH(bool, refused);
        RadioModeUnit u(side);
        QVERIFY(u.start());
        // The fault is added after the start, so that connecting runs undisturbed and the refusal
        // meets the storage write alone.
        if (refused)
            u.radio->addFault(SimRadio::RadioFault::Nak, kFaultForever, 0x8B);
        u.radio->clearRecords();
        signed char region = 13;
        u.worker.setRegion(&region, false);
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(!refused, SETTINGS_REQUEST_REGION));
        QVERIFY(!u.framesOf(0x8B).isEmpty());
        // The payload is the cell number, low byte first, and then the value: 01 00 is cell 1 and
        // 0d is region 13. The refused row is checked as well, since its frame was sent all the
        // same.
        QCOMPARE(u.framesOf(0x8B).first().payload, bytes("01000d"));
        if (refused)
            return;
        QCOMPARE(u.radio->storageCell(1), bytes("0d"));
        // Read back in a later pass, so that the region button works again.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                bool ready = false;
                signed char now = 0;
                return u.worker.getRegionReadyFlag(&ready) && ready && u.worker.getRegion(&now) && now == 13;
            }(),
            kWaitMs);
        bool videoReset = false;
        // The reset of the video processor is looked for among the raw transfers by its first
        // three bytes, not among the decoded radio frames.
        for (const QByteArray &t : u.radio->rawTransfers())
            videoReset |= t.startsWith(bytes("123427"));
        // Both comparisons work in both directions: the RX must show the reset and no restart
        // frame 0xFF, the TX the restart frame and no reset.
        QCOMPARE(videoReset, side == DOSK_SIDE_RX);
        QCOMPARE(!u.framesOf(0xFF).isEmpty(), side == DOSK_SIDE_TX);
    }

    // A request posted while a pass serves a later step waits for the next
    // pass: it is one the module can serve, not one to refuse.
    void radioModeRequestPostedDuringAPass()
    {
        RadioModeUnit u(DOSK_SIDE_RX);
        QVERIFY(u.start());
        signed char region = 13;
        // The hook posts the region at the moment the IR key frame reaches the radio, which places
        // the post inside the pass and after its region step.
        u.radio->setFrameHook(0x20, [&] { u.worker.setRegion(&region, false); });
        u.worker.setIrCommand(0x35);
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 2, kWaitMs);
        // The order proves the point: the IR key of the running pass is reported first, and the
        // region succeeds in the pass after it.
        QCOMPARE(u.results(), QList<Result>({Result(true, SETTINGS_REQUEST_IR_COMMAND),
                                             Result(true, SETTINGS_REQUEST_REGION)}));
        QCOMPARE(u.radio->storageCell(1), bytes("0d"));
    }

    // The IR key is one radio frame, exactly, and its reply.
    void radioModeIrKey_data()
    {
        QTest::addColumn<int>("fault"); // -1: none
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("answered") << -1 << true;
        QTest::newRow("refused") << int(SimRadio::RadioFault::Nak) << false;
        QTest::newRow("no reply") << int(SimRadio::RadioFault::DropReply) << false;
    }
    void radioModeIrKey()
    {
        QFETCH(int, fault);
        QFETCH(bool, succeeded);
        RadioModeUnit u(DOSK_SIDE_RX);
        QVERIFY(u.start());
        if (fault >= 0)
            u.radio->addFault(SimRadio::RadioFault(fault), kFaultForever, 0x20);
        u.worker.setIrCommand(0x35);
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(succeeded, SETTINGS_REQUEST_IR_COMMAND));
        // One frame in every row means that a refused or unanswered key is not sent again; a
        // repeat could act as a second key press.
        QCOMPARE(u.framesOf(0x20).size(), 1);
        // The wire form is aa bb, command 20, length 07, seven payload bytes and a checksum, which
        // is the XOR of all bytes before it. Those ahead of the key give C1, and C1 ^ 35 makes the
        // last byte F4.
        QCOMPARE(u.framesOf(0x20).first().wire, bytes("aabb2007ff000000080035") + QByteArray(1, char(0x35 ^ 0xC1)));
    }

    // Nothing outside the subset can be served without a controller: it
    // fails at once rather than keep the window's busy dialog up. The region
    // conversion and the remote command wait for a controller.
    void radioModeRefusesTheRest()
    {
        RadioModeUnit u(DOSK_SIDE_RX);
        QVERIFY(u.start());
        QTcpSocket socket;
        unsigned char query[3] = {0x10, 0x01, 0x00};
        signed char region = 1;
        u.worker.setTcpClientRequest(&socket, query, 3);
        // Passing true posts the region conversion, a request with a bit of its own, and not the
        // plain region write that this mode can serve.
        u.worker.setRegion(&region, true);
        u.worker.setLoadedLUTOn();
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        // The LUT request alone gets a result. The query and the conversion were posted before it
        // and are not reported as failed with it.
        QCOMPARE(u.results().first(), Result(false, SETTINGS_REQUEST_LUT_ON));
        // Both waiting requests keep their bits, so they are still there to be served once a
        // controller is present.
        QCOMPARE(u.pendingMask(), quint64(SETTINGS_REQUEST_TCP_REQUEST | SETTINGS_REQUEST_REGION_VIA_API));
    }

    // Steps that are not served yet fail by the common rule and take the
    // requests after them along. Rows leave as their steps are served.
    void stepNotServedYetFails_data()
    {
        QTest::addColumn<quint64>("bit");
        QTest::newRow("live LUT upload") << quint64(SETTINGS_REQUEST_UPLOAD_LUT);
    }
    void stepNotServedYetFails()
    {
        QFETCH(quint64, bit);
        SettingsUnit u;
        QVERIFY(u.start());
        const int levelWrites = u.radioParams(0x3EF).size();
        // Both bits go in with one call, so the trace level is pending when the earlier step
        // fails.
        u.postTogether([&] { u.worker.postSettings(bit | SETTINGS_REQUEST_TRACE_LEVEL, nullptr); });
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(false, bit));
        QCOMPARE(u.pendingMask(), quint64(0));
        // The count of level writes has not moved since before the post: the trace level was
        // dropped, not served and left unreported. The result above names the failed step's bit
        // alone.
        QCOMPARE(u.radioParams(0x3EF).size(), levelWrites);
    }

    // The fan, audio phase, quality, uplink and channel requests: what each
    // puts on the wire, the read flags it clears and its result.
    void radioSettingSteps_data()
    {
        // unitSide is the value the test plants in the worker: 2 for an RX, 1 for a TX and 0 for a
        // side that is not known. The channel rows depend on it.
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("unitSide");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("fan mode") << "fan" << 1 << true;
        QTest::newRow("audio phase") << "audio" << 1 << true;
        QTest::newRow("quality mode") << "quality" << 1 << true;
        QTest::newRow("uplink mode") << "uplink" << 1 << true;
        QTest::newRow("channels on an RX") << "channels" << 2 << true;
        QTest::newRow("channels on a TX") << "channels" << 1 << true;
        QTest::newRow("channels with the side unknown") << "channels" << 0 << false;
        QTest::newRow("channels beyond the cell's 28 bytes") << "overflow" << 2 << false;
        QTest::newRow("new-form count beyond 28") << "apiOverflow" << 2 << false;
    }

    void radioSettingSteps()
    {
        QFETCH(QString, request);
        QFETCH(int, unitSide);
        QFETCH(bool, succeeds);
        SettingsUnit u;
        QVERIFY(u.start());
        {
            // The side is written into the worker directly and marked as read, under the mutex
            // that guards both. This lets one fixture stand for an RX, a TX or a unit of unknown
            // side.
            QMutexLocker l(&u.worker.mutex);
            u.worker.side = unitSide;
            u.worker.sideRead = true;
        }
        u.unit().clearRecords();
        u.frames->clearRecords();
        // Restarts are counted as a difference from this value, so that one made while connecting
        // does not count.
        const int restartsBefore = u.frames->restarts();
        unsigned char table[DoskCommsThread::kChannelTableBytes] = {};
        // Fills the 28 usable entries with 0x40 to 0x5B, all different and none zero, so a shifted
        // or shortened copy would show. The rest of the table stays zero.
        for (int i = 0; i < 28; ++i)
            table[i] = quint8(0x40 + i);
        quint64 bit = 0;
        if (request == QLatin1String("fan")) {
            unsigned char mode = 2;
            u.worker.setFanOperationMode(&mode);
            bit = SETTINGS_REQUEST_FAN_MODE;
        } else if (request == QLatin1String("audio")) {
            unsigned char mode = 1;
            u.worker.setAudioPhase(&mode);
            bit = SETTINGS_REQUEST_AUDIO_PHASE;
        } else if (request == QLatin1String("quality")) {
            unsigned char mode = 2;
            u.worker.setHighQualityMode(&mode);
            bit = SETTINGS_REQUEST_HIGH_QUALITY;
        } else if (request == QLatin1String("uplink")) {
            bool on = true;
            u.worker.setUplinkMode(&on);
            bit = SETTINGS_REQUEST_UPLINK;
        } else if (request == QLatin1String("channels")) {
            u.worker.setFrequencyChannels(table);
            bit = SETTINGS_REQUEST_FREQ_CHANNELS;
        } else if (request == QLatin1String("overflow")) {
            // Two more entries that are not zero make the list 30 channels long, more than the 28
            // bytes of the cell. It must be refused whole and not cut short.
            table[28] = 169;
            table[29] = 173;
            u.worker.setFrequencyChannels(table);
            bit = SETTINGS_REQUEST_FREQ_CHANNELS;
        } else {
            // Here the excess is in the count given by the caller, 30, while the table itself
            // still holds 28 entries.
            signed char count = 30;
            unsigned char band = 1;
            u.worker.setApiFrequencyChannels(table, &count, &band);
            bit = SETTINGS_REQUEST_FREQ_CHANNELS;
        }
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(succeeds, bit));

        QList<SimulatedUnit::Command> commands;
        // Keeps just the commands these requests can cause. The poll goes on sending others, which
        // would upset the exact comparisons of the list below.
        for (const SimulatedUnit::Command &c : u.unit().commands())
            if (c.cmd == 0x03 || c.cmd == 0x04 || c.cmd == 0x27)
                commands.append(c);
        QList<quint8> ids;
        for (const SimulatedUnit::Command &c : commands)
            ids.append(c.cmd);
        const int restarts = u.frames->restarts() - restartsBefore;
        if (request == QLatin1String("fan")) {
            QCOMPARE(ids, QList<quint8>{0x03});
            QCOMPARE(commands.first().data, QByteArray(1, 2));
        } else if (request == QLatin1String("audio")) {
            QCOMPARE(ids, QList<quint8>{0x04});
            QCOMPARE(commands.first().data, QByteArray(1, 1));
        } else if (request == QLatin1String("quality")) {
            // The quality mode goes to storage cell 0x7C and takes effect through one restart of
            // the radio, without a controller command.
            QCOMPARE(u.frames->storageCell(0x7C), QByteArray(1, 2));
            QCOMPARE(restarts, 1);
            QVERIFY(ids.isEmpty());
        } else if (request == QLatin1String("uplink")) {
            // The uplink needs both halves: a radio frame 0x03 that carries 0x4E and a zero, and
            // the controller command 0x27. The size is tested before the payload bytes are read.
            QCOMPARE(ids, QList<quint8>{0x27});
            bool apiWrite = false;
            for (const SimRadio::Frame &f : u.frames->frames())
                apiWrite = apiWrite
                           || (f.cmd == 0x03 && f.payload.size() >= 3 && quint8(f.payload[1]) == 0x4E
                               && f.payload[2] == 0);
            QVERIFY(apiWrite);
        } else if (request == QLatin1String("channels") && succeeds) {
            // The side decides both the cell and the way the list takes effect. An RX uses cell
            // 0x76 and controller command 0x27 with no radio restart; a TX uses cell 0x7F and one
            // radio restart with no such command.
            const quint16 cell = unitSide == 2 ? 0x76 : 0x7F;
            QCOMPARE(u.frames->storageCell(cell), QByteArray(reinterpret_cast<const char *>(table), 28));
            QCOMPARE(ids, unitSide == 2 ? QList<quint8>{0x27} : QList<quint8>{});
            QCOMPARE(restarts, unitSide == 2 ? 0 : 1);
        } else {
            // Refused: nothing written to either cell.
            QVERIFY(u.frames->storageCell(0x76).isEmpty());
            QVERIFY(u.frames->storageCell(0x7F).isEmpty());
            QCOMPARE(restarts, 0);
        }
        // Neither simulated side may have met a malformed message, whichever request was made and
        // whether it succeeded or not.
        QVERIFY(u.frames->protocolErrors().isEmpty());
        QVERIFY(u.unit().protocolErrors().isEmpty());
    }

    // The wanted channel count is kept apart from the one the poll read.
    void wantedChannelCountIsNotTheReadOne()
    {
        SettingsUnit u;
        QVERIFY(u.start());
        // Holding the worker at its ping keeps the poll from reading the channels between the two
        // calls below, so a changed count could come from the setter alone.
        CommandGate gate(u.unit(), 0x00);
        gate.close();
        QVERIFY(gate.waitHeld());
        unsigned char table[DoskCommsThread::kChannelTableBytes] = {};
        signed char before = -7;
        u.worker.getFrequencyChannels(table, &before);
        signed char count = 12;
        unsigned char band = 0;
        u.worker.setApiFrequencyChannels(table, &count, &band);
        signed char after = -7;
        u.worker.getFrequencyChannels(table, &after);
        // The 12 just asked for must not show up here, since the getter reports what was read from
        // the unit.
        QCOMPARE(after, before);
        // Releases the worker before the fixture is torn down, so that it is not left waiting at
        // the gate.
        gate.open();
    }

    // In radio USB mode the channels go to their cell directly; the fan and
    // audio phase fail at once instead of leaving the busy dialog waiting.
    void radioModeSettingSteps_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("unitSide");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("channels on an RX") << "channels" << 2 << true;
        QTest::newRow("channels on a TX") << "channels" << 1 << true;
        QTest::newRow("fan mode") << "fan" << 2 << false;
        QTest::newRow("audio phase") << "audio" << 2 << false;
    }

    void radioModeSettingSteps()
    {
        QFETCH(QString, request);
        QFETCH(int, unitSide);
        QFETCH(bool, succeeds);
        SettingsUnit u;
        // The side and the USB form are settled before the worker starts, so it finds a radio USB
        // unit from its first contact on.
        u.frames->setSide(quint8(unitSide));
        u.frames->setRestartAbsence(0);
        u.unit().replug(SimulatedUnit::Form::RadioUsb);
        u.worker.startThread();
        QVERIFY(QTest::qWaitFor(
            [&] {
                QMutexLocker l(&u.worker.mutex);
                // The mode alone is not enough to go on: the channel cell depends on the side, so
                // the side must have been read too.
                return u.worker.usbCommsMode == USB_COMMS_RADIO && u.worker.sideRead;
            },
            kWaitMs));
        u.frames->clearRecords();
        const int restartsBefore = u.frames->restarts();
        unsigned char table[DoskCommsThread::kChannelTableBytes] = {};
        // The entries run from 0x60 to 0x7B.
        for (int i = 0; i < 28; ++i)
            table[i] = quint8(0x60 + i);
        quint64 bit;
        if (request == QLatin1String("channels")) {
            u.worker.setFrequencyChannels(table);
            bit = SETTINGS_REQUEST_FREQ_CHANNELS;
        } else if (request == QLatin1String("fan")) {
            unsigned char mode = 1;
            u.worker.setFanOperationMode(&mode);
            bit = SETTINGS_REQUEST_FAN_MODE;
        } else {
            unsigned char mode = 1;
            u.worker.setAudioPhase(&mode);
            bit = SETTINGS_REQUEST_AUDIO_PHASE;
        }
        QTRY_COMPARE_WITH_TIMEOUT(u.results().size(), 1, kWaitMs);
        QCOMPARE(u.results().first(), Result(succeeds, bit));
        if (request == QLatin1String("channels")) {
            // The cells are the same as with a controller, 0x76 for an RX and 0x7F for a TX; what
            // differs is that no controller command is involved.
            const quint16 cell = unitSide == 2 ? 0x76 : 0x7F;
            QCOMPARE(u.frames->storageCell(cell), QByteArray(reinterpret_cast<const char *>(table), 28));
            // The restart is waited for and not compared at once, as it may be seen after the
            // result is reported.
            if (unitSide == 1)
                QTRY_COMPARE_WITH_TIMEOUT(u.frames->restarts() - restartsBefore, 1, kWaitMs);
            // The list is read back, so that the window can offer it again.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    bool ready = false;
                    return u.worker.getFreqChannelsReadyFlag(&ready) && ready;
                }(),
                kWaitMs);
            // The ready flag tells that a read took place; comparing the 28 bytes tells that it
            // brought back the list that was written.
            unsigned char readBack[DoskCommsThread::kChannelTableBytes] = {};
            signed char count = 0;
            u.worker.getFrequencyChannels(readBack, &count);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(readBack), 28),
                     QByteArray(reinterpret_cast<const char *>(table), 28));
        }
        // Checked for the refused rows too: a failed request must leave no bit behind, or it would
        // be tried again in a later pass.
        QCOMPARE(u.pendingMask(), quint64(0));
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestSettingsService)
#include "tst_settingsservice.moc"
