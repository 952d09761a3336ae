// The controller command exchange of the real worker against the simulated unit.
#include "workerfixture.h"

#include "device/dudeframe.h"

// Lets the data tables hold these types: addColumn and QFETCH store the values in QVariant form.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(XmegaVer)

namespace {

// Identities that select each protocol rule (see the model predicates).
constexpr XmegaVer kNewFirmware{2, 40, 1};
constexpr XmegaVer kPassThroughFirmware{2, 29, 0};
// This and the next identity differ only in the build number, yet with controller type 3 they
// select 64-byte and 512-byte packets.
constexpr XmegaVer kLpcSmallPackets{2, 34, 0};
constexpr XmegaVer kLpcLargePackets{2, 34, 1};

// Reduces captured packets to their lengths, so a zero-length packet shows up as a 0 in the list.
QList<int> sizesOf(const QList<QByteArray> &packets)
{
    QList<int> sizes;
    for (const QByteArray &p : packets)
        sizes.append(p.size());
    return sizes;
}

} // namespace

// Each test first gives the worker an identity with identify(), because the packet size, padding,
// reply form and pass-through gate all follow from it. The simulated unit is set up separately and
// must be told the matching values where they matter.
class TestDudeExchange : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        f.reset(new WorkerFixture);
        worker.reset(new TestWorker);
        handle = f->open(*worker);
        QVERIFY(!handle.isNull());
    }
    // The worker goes first because it works through the fixture's bus.
    void cleanup()
    {
        worker.reset();
        f.reset();
    }

    // A frame is the data plus 7 bytes. 57 bytes make 64, which fills a packet exactly and needs
    // an empty one after it; 58 make 65, sent as 64 and 1. Controller type 3 pads the tail to a
    // multiple of 8: 600 bytes make 607, sent as 512 and 95 padded to 96.
    void packetsOnTheWire_data()
    {
        QTest::addColumn<int>("controllerType");
        QTest::addColumn<XmegaVer>("version");
        QTest::addColumn<int>("unitPacket");
        QTest::addColumn<int>("dataBytes");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("no data, one 7-byte packet") << 0 << kNewFirmware << 64 << 0 << QList<int>{7};
        QTest::newRow("64-byte frame then ZLP") << 0 << kNewFirmware << 64 << 57 << QList<int>{64, 0};
        QTest::newRow("65-byte frame") << 0 << kNewFirmware << 64 << 58 << QList<int>{64, 1};
        QTest::newRow("LPC55 pads to 8") << 3 << kLpcSmallPackets << 64 << 58 << QList<int>{64, 8};
        QTest::newRow("512-byte frame then ZLP") << 3 << kLpcLargePackets << 512 << 505 << QList<int>{512, 0};
        QTest::newRow("512 packets, padded tail") << 3 << kLpcLargePackets << 512 << 600 << QList<int>{512, 96};
    }
    void packetsOnTheWire()
    {
        QFETCH(int, controllerType);
        QFETCH(XmegaVer, version);
        QFETCH(int, unitPacket);
        QFETCH(int, dataBytes);
        QFETCH(QList<int>, sizes);
        WorkerFixture::identify(*worker, controllerType, 0, version);
        // The unit gets the same controller type and packet size as the worker assumes, so that
        // both ends cut and join packets alike.
        f->unit->setControllerInfo(quint8(controllerType), 0);
        f->unit->setPacketSize(unitPacket);
        QByteArray data(dataBytes, '\x33');
        QCOMPARE(worker->dude_send_cmd(handle, 0x00, reinterpret_cast<quint8 *>(data.data()), data.size(), nullptr,
                                       nullptr, 2000),
                 0);
        QCOMPARE(sizesOf(f->unit->packets()), sizes);
        QCOMPARE(f->unit->protocolErrors(), QStringList());
        QCOMPARE(f->unit->commands().size(), 1);
        // The unit must recover exactly the data sent, so padding in the last packet may not leak
        // into it.
        QCOMPARE(f->unit->commands().first().data, data);
        if (dataBytes == 0)
            QCOMPARE(f->unit->packets().first(), QByteArray::fromHex("12340000000000"));
    }

    // Without the ZLP a unit never sees the end of an exactly filled packet.
    void exactPacketWithoutZlpIsNotAFrame()
    {
        WorkerFixture::identify(*worker, 0, 0, kNewFirmware);
        // 57 bytes of data give a frame of exactly 64. The temporary array lives until the end of
        // the full expression, long enough for buildFrame to read it.
        QByteArray exact = DudeFrame::buildFrame(0x00, reinterpret_cast<const quint8 *>(QByteArray(57, 'x').constData()), 57);
        int moved = 0;
        // Goes straight to the bus, because the worker would add the empty packet itself. The
        // transfer succeeds although the unit has no complete command yet.
        QCOMPARE(f->bus.bulkTransfer(handle, 0x02, reinterpret_cast<quint8 *>(exact.data()), exact.size(), &moved, 100), 0);
        QVERIFY(f->unit->commands().isEmpty());
    }

    void passThroughGate_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<XmegaVer>("version");
        QTest::addColumn<bool>("sent");
        QTest::newRow("0x31 without pass-through") << 0x31 << kNewFirmware << false;
        QTest::newRow("0x32 without pass-through") << 0x32 << kNewFirmware << false;
        QTest::newRow("0x31 with pass-through") << 0x31 << kPassThroughFirmware << true;
        QTest::newRow("0x32 with pass-through") << 0x32 << kPassThroughFirmware << true;
    }
    // A result of 0 alone cannot tell a skipped command from an answered one, so the packet record
    // is checked too.
    void passThroughGate()
    {
        QFETCH(int, cmd);
        QFETCH(XmegaVer, version);
        QFETCH(bool, sent);
        WorkerFixture::identify(*worker, 0, 0, version);
        // Without pass-through a silent unit still gives 0: nothing is asked.
        if (!sent)
            f->unit->addFault(Fault::Silence, kFaultForever);
        QCOMPARE(worker->dude_send_cmd(handle, quint8(cmd), nullptr, 0, nullptr, nullptr, 7000), 0);
        QCOMPARE(f->unit->packets().isEmpty(), !sent);
    }

    // The strict form looks past junk, waits for the rest of a split reply and refuses one that
    // does not fit. The lenient form takes what arrives and cuts it to the room given, but still
    // passes over a foreign frame. A length of -1 marks rows whose length is not examined, since
    // the exchange fails. The results -7 and -4 are the USB codes for a timeout and a missing
    // device.
    void replies_data()
    {
        QTest::addColumn<bool>("strict");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("length");
        // firmwareType 0 with 2.40.1 answers in the newer form; RW48 (2) in the older.
        QTest::newRow("strict clean") << true << Fault::ClaimFails << 16 << 0 << 3;
        QTest::newRow("strict junk first") << true << Fault::JunkBeforeFrame << 16 << 0 << 3;
        QTest::newRow("strict split") << true << Fault::SplitReply << 16 << 0 << 3;
        QTest::newRow("strict foreign frame first") << true << Fault::ForeignFrame << 16 << 0 << 3;
        // The reply has 3 bytes and there is room for 2. Strict refuses it with -7, while "lenient
        // cut to room" below returns 0 with the first 2 bytes.
        QTest::newRow("strict reply larger than room") << true << Fault::ClaimFails << 2 << -7 << -1;
        QTest::newRow("strict oversize length") << true << Fault::OversizeLength << 16 << -7 << -1;
        QTest::newRow("strict silence") << true << Fault::DropReply << 16 << -7 << -1;
        QTest::newRow("strict babble") << true << Fault::Babble << 16 << 1 << -1;
        QTest::newRow("strict unplug") << true << Fault::Unplug << 16 << -4 << -1;
        QTest::newRow("lenient clean") << false << Fault::ClaimFails << 16 << 0 << 3;
        QTest::newRow("lenient junk first") << false << Fault::JunkBeforeFrame << 16 << -7 << -1;
        // Only the first byte, 02, has arrived when the lenient form returns, and it is reported
        // as a success of length 1.
        QTest::newRow("lenient split copies what came") << false << Fault::SplitReply << 16 << 0 << 1;
        QTest::newRow("lenient cut to room") << false << Fault::ClaimFails << 2 << 0 << 2;
        QTest::newRow("lenient oversize length") << false << Fault::OversizeLength << 16 << 0 << 3;
        QTest::newRow("lenient foreign frame first") << false << Fault::ForeignFrame << 16 << 0 << 3;
        QTest::newRow("lenient silence") << false << Fault::DropReply << 16 << -7 << -1;
        QTest::newRow("lenient babble") << false << Fault::Babble << 16 << 1 << -1;
    }
    // Worker and unit have to agree on the reply form: the identity selects what the worker
    // expects, and setReplyTrailer makes the unit answer that way.
    void replies()
    {
        QFETCH(bool, strict);
        QFETCH(Fault, fault);
        QFETCH(int, room);
        QFETCH(int, result);
        QFETCH(int, length);
        WorkerFixture::identify(*worker, 0, strict ? 0 : 2, strict ? kNewFirmware : XmegaVer{2, 30, 0});
        f->unit->setReplyTrailer(strict);
        f->unit->setXmegaVersion(QByteArray::fromHex("022801"));
        // ClaimFails does nothing to an exchange: it stands for "no fault".
        f->unit->addFault(fault, 1, 0x10);
        // Eight marker bytes follow the room the worker is told about. They are checked at the end
        // for failed exchanges as well, so a write past the room shows up whatever the result.
        QByteArray resp(room + 8, '\x77');
        int respLen = room;
        QCOMPARE(worker->dude_send_cmd(handle, 0x10, nullptr, 0, reinterpret_cast<quint8 *>(resp.data()), &respLen,
                                       1000),
                 result);
        if (result == 0) {
            QCOMPARE(respLen, length);
            QCOMPARE(resp.left(length), QByteArray::fromHex("022801").left(length));
        }
        QCOMPARE(resp.mid(room).count('\x77'), 8);
    }

    // The model number is the serial number divided by 100000: 254100042 gives model 2541, with 42
    // left over.
    void identityReads()
    {
        WorkerFixture::identify(*worker, 0, 0, kNewFirmware);
        f->unit->setSerialNumber(2541u * 100000u + 42u);
        f->unit->setHardwareRevision(4);
        f->unit->setControllerInfo(3, 1);
        DoskModelInfo info;
        QCOMPARE(worker->dude_read_model_info(handle, &info), 0);
        QCOMPARE(info.model, 2541);
        QCOMPARE(info.serialNumber, 2541u * 100000u + 42u);
        QCOMPARE(info.hardwareRevision, quint8(4));

        // The types read as unread during the exchange, then as the unit says.
        QCOMPARE(worker->dude_read_controller_info(handle, &worker->modelInfo), 0);
        QCOMPARE(worker->modelInfo.controllerType, 3);
        QCOMPARE(worker->modelInfo.firmwareType, 1);
    }

    void versionReads()
    {
        WorkerFixture::identify(*worker, 0, 0, kNewFirmware);
        // Only two bytes, with no build number. The build must then read as 0xFF, which keeps it
        // apart from a real build 0.
        f->unit->setXmegaVersion(QByteArray::fromHex("0229"));
        f->unit->setFpgaVersion(QByteArray::fromHex("070809"));
        f->unit->setFx3Version(QByteArray::fromHex("0a0b0c"));
        f->unit->setBleVersion(QByteArray::fromHex("0305"));
        XmegaVer x;
        QCOMPARE(worker->dude_read_version_xmega(&x), 0);
        QCOMPARE(x.major, quint8(2));
        QCOMPARE(x.minor, quint8(0x29));
        QCOMPARE(x.build, quint8(0xFF)); // two-byte answer
        FpgaVer fp;
        QCOMPARE(worker->dude_read_version_fpga(&fp), 0);
        // The first byte received is the lowest in the packed value: 07 08 09 becomes 0x090807.
        // The FX3 and BLE versions below follow the same order.
        QCOMPARE(fp.packed(), 0x090807u);
        Fx3Ver fx;
        QCOMPARE(worker->dude_read_version_fx3(&fx), 0);
        QCOMPARE(fx.packed(), 0x0c0b0au);
        BleVer b;
        QCOMPARE(worker->dude_read_version_ble(&b), 0);
        QCOMPARE(b.packed(), quint16(0x0503));

        // A failed read stores nothing and says 1.
        f->unit->addFault(Fault::DropReply, 1, 0x10);
        // Starts from values the unit would not send, so any store by the failed read would be
        // visible.
        XmegaVer kept{9, 9, 9};
        QCOMPARE(worker->dude_read_version_xmega(&kept), 1);
        QCOMPARE(kept.packed(), 0x090909u);
        f->unit->addFault(Fault::DropReply, 1, 0x03);
        DoskModelInfo info;
        info.controllerType = 1;
        QCOMPARE(worker->dude_read_controller_info(handle, &info), 1);
        QCOMPARE(info.controllerType, 1);
    }

    // Covers commands that carry at most one byte each way. A dropped reply does not undo the
    // request, so the failed finish still puts a second 0x15 in the record.
    void singleCommands()
    {
        WorkerFixture::identify(*worker, 0, 0, kNewFirmware);
        quint8 mode = 2;
        QCOMPARE(worker->dude_write_fan_mode(&mode), 0);
        QCOMPARE(worker->dude_batch_upgrade_start(), 0);
        QCOMPARE(worker->dude_batch_upgrade_finish(), 0);
        f->unit->addFault(Fault::DropReply, 1, 0x15);
        QCOMPARE(worker->dude_batch_upgrade_finish(), 1);
        QCOMPARE(f->unit->commandIds(), (QList<quint8>{0x03, 0x14, 0x15, 0x15}));
        QCOMPARE(f->unit->commands().first().data, QByteArray("\x02", 1));

        // One-byte reads: the byte, or nothing stored when the exchange fails.
        f->unit->setHandler(0x01, [](quint8, const QByteArray &) { return SimulatedUnit::Reply{true, "\x07"}; });
        f->unit->setHandler(0x03, [](quint8, const QByteArray &) { return SimulatedUnit::Reply{true, "\x01"}; });
        quint8 api = 0;
        QCOMPARE(worker->dude_read_api_version(&api), 0);
        QCOMPARE(api, quint8(7));
        QCOMPARE(worker->dude_read_fan_mode(&mode), 0);
        QCOMPARE(mode, quint8(1));
        f->unit->addFault(Fault::DropReply, 1, 0x01);
        // This read passes on the exchange's own error code, whereas the version reads turn a
        // failure into 1. The value 7 from the earlier success is kept.
        QCOMPARE(worker->dude_read_api_version(&api), int(UsbError::Timeout));
        QCOMPARE(api, quint8(7));
    }

    // The return value is true for failure and false for success, the reverse of what a bool often
    // means.
    void uartRelayBoundsItsLength()
    {
        WorkerFixture::identify(*worker, 0, 0, kNewFirmware);
        f->unit->setHandler(0x06, [](quint8, const QByteArray &) { return SimulatedUnit::Reply{true, "ok"}; });
        QByteArray data(3, 'd');
        quint8 resp[8] = {};
        int room = 8;
        QCOMPARE(worker->dude_send_data_over_UART(5, true, 0x1234, reinterpret_cast<quint8 *>(data.data()), 3, resp,
                                                  &room),
                 false);
        // The payload is 05, 01 for the flag, 34 as the low byte of 0x1234, the length 03, and
        // then the data. The room of 8 passed in comes back as 2, the length of "ok".
        QCOMPARE(f->unit->commands().last().data, QByteArray::fromHex("050134" "03") + data);
        QCOMPARE(room, 2);
        // 256 bytes cannot be told in the one length byte: refused, nothing sent.
        f->unit->clearRecords();
        QByteArray big(256, 'd');
        QCOMPARE(worker->dude_send_data_over_UART(5, false, 1, reinterpret_cast<quint8 *>(big.data()), 256, nullptr,
                                                  nullptr),
                 true);
        QVERIFY(f->unit->packets().isEmpty());
    }

    // The caller's function must run between 0x31 and 0x32, and its result is what
    // dude_pass_through returns when both commands succeed.
    void passThroughFrame()
    {
        WorkerFixture::identify(*worker, 0, 0, kPassThroughFirmware);
        bool ran = false;
        QCOMPARE(worker->dude_pass_through(handle, [&] {
            // Stores the unit's state at the moment of the call, so one flag proves both that the
            // function ran and that pass-through was on.
            ran = f->unit->passThroughOn();
            return 0;
        }),
                 0);
        QVERIFY(ran);
        QVERIFY(!f->unit->passThroughOn());
        QCOMPARE(f->unit->commandIds(), (QList<quint8>{0x31, 0x32}));

        // A radio failure still leaves pass-through.
        f->unit->clearRecords();
        QCOMPARE(worker->dude_pass_through(handle, [] { return 1; }), 1);
        QCOMPARE(f->unit->commandIds(), (QList<quint8>{0x31, 0x32}));

        // No 0x31 answer: nothing else is sent, the radio is not asked.
        f->unit->clearRecords();
        f->unit->addFault(Fault::DropReply, 1, 0x31);
        ran = false;
        QCOMPARE(worker->dude_pass_through(handle, [&] {
            ran = true;
            return 0;
        }),
                 -7);
        QVERIFY(!ran);
        QCOMPARE(f->unit->commandIds(), (QList<quint8>{0x31}));

        // A failed 0x32 counts unless the caller does not examine it.
        f->unit->clearRecords();
        // The fault is good for two uses, one for each call below: the first reports the timeout,
        // and the second, passed false, returns the function's 0.
        f->unit->addFault(Fault::DropReply, 2, 0x32);
        QCOMPARE(worker->dude_pass_through(handle, [] { return 0; }), -7);
        QCOMPARE(worker->dude_pass_through(handle, [] { return 0; }, false), 0);
    }

    // A null handle and a closed one both give -2. The member still holds its old value after
    // close(), so it is the lookup on the bus that fails, and dude_read_model_info reports that as
    // a plain 1.
    void deadHandlesGiveErrorCodes()
    {
        WorkerFixture::identify(*worker, 0, 0, kNewFirmware);
        QCOMPARE(worker->dude_send_cmd(UsbHandle{}, 0x00, nullptr, 0, nullptr, nullptr, 100), -2);
        f->bus.close(handle);
        QCOMPARE(worker->dude_read_ping(handle), -2);
        DoskModelInfo info;
        QCOMPARE(worker->dude_read_model_info(handle, &info), 1);
    }

private:
    std::unique_ptr<WorkerFixture> f;
    std::unique_ptr<TestWorker> worker;
    // Opened afresh by init() on the fixture's bus, so it means nothing once that fixture has been
    // reset.
    UsbHandle handle;
};


QTEST_GUILESS_MAIN(TestDudeExchange)
#include "tst_dudeexchange.moc"
