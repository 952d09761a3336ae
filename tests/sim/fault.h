#pragma once

// Faults that a test scripts into a simulated unit, by name. Each applies to
// the next replies of one command (or of any command) a given number of times.
enum class Fault {
    // The reply is not sent: the host's read times out.
    DropReply,
    // Same on the wire as DropReply; scripted with a count of -1 for a unit
    // that has stopped answering altogether.
    Silence,
    // Bytes that are no frame precede the reply in the same read.
    JunkBeforeFrame,
    // The reply arrives in two reads, cut inside its data.
    SplitReply,
    // A complete frame answering another command arrives first, in a read of
    // its own.
    ForeignFrame,
    // The reply's length field claims far more data than follows.
    OversizeLength,
    // Instead of a reply the unit sends bytes that never form one, until the
    // host gives up.
    Babble,
    // The unit leaves the bus when the command arrives.
    Unplug,
    // The host's read of the reply fails with the transport's I/O error (-1).
    IoError,
    // The reply carries fewer data bytes than the command asked for (answered
    // by the command's own model, such as the simulated flash).
    ShortReply,
    // Bus-level faults, not tied to a command: the device descriptor cannot
    // be read, opening fails, claiming an interface fails.
    DescriptorUnreadable,
    OpenFails,
    ClaimFails,
    // LPC ROM bootloader faults: a HID write that writes nothing (the host
    // retries), a command that gets no answer, a command answered with a
    // status other than 0, an image refused after its data phase, and a
    // reset answered with something other than its acknowledgement.
    HidBusy,
    HidNoAnswer,
    LpcRejectCommand,
    LpcRejectImage,
    LpcBadResetAck,
};

// A count that never runs out.
constexpr int kFaultForever = -1;
// Matches every command.
constexpr int kAnyCommand = -1;
// The LPC bootloader's data reports of an image write, as the command of an
// Unplug (the cable pulled during the write).
constexpr int kLpcImageData = 0x100;
