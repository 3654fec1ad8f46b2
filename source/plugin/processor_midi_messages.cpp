/*
 * Answers the controller's MIDI device messages. A set message switches the device output and a
 * query only asks; both are answered with a status message carrying the sender's status. Any other
 * message ID returns false, so the caller can pass the message on.
 */
#include "plugin/processor.h"

#include <cstring>

#include "plugin/message_ids.h"

namespace qvl::plugin {

using namespace Steinberg;
using namespace Steinberg::Vst;

bool Processor::handleMidiDeviceMessage(IMessage* message, tresult& result) {
    const char* id = message != nullptr ? message->getMessageID() : nullptr;
    if (id == nullptr)
        return false;
    if (std::strcmp(id, kMidiSetMessage) == 0) {
        IAttributeList* attributes = message->getAttributes();
        int64 enabled = 0;
        // A set message without its enabled attribute is refused but still counts as handled, and
        // no status is sent.
        if (attributes == nullptr || attributes->getInt(kMidiEnabledAttribute, enabled) != kResultOk) {
            result = kInvalidArgument;
            return true;
        }
        midiSender.setEnabled(enabled != 0);
    } else if (std::strcmp(id, kMidiQueryMessage) != 0) {
        return false;
    }
    sendMidiStatus();
    result = kResultOk;
    return true;
}

// An answer the host cannot carry is not sent; the controller keeps its last known status.
void Processor::sendMidiStatus() {
    // owned() adopts the reference that allocateMessage returns, so the message is released when
    // reply goes out of scope.
    IPtr<IMessage> reply = owned(allocateMessage());
    if (!reply)
        return;
    reply->setMessageID(kMidiStatusMessage);
    IAttributeList* attributes = reply->getAttributes();
    if (attributes == nullptr)
        return;
    attributes->setInt(kMidiStatusAttribute, static_cast<int64>(midiSender.status()));
    sendMessage(reply);
}

} // namespace qvl::plugin
