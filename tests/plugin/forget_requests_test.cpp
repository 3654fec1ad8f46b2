// The forget requests between the host thread and the audio thread, their steps put in
// order on one thread: a request stays visible to a save until the audio thread has
// carried it out, and loading a kit drops the old requests without losing new ones.

#include "plugin/forget_requests.h"

#include <gtest/gtest.h>

namespace {

using qvl::plugin::ForgetRequests;

TEST(ForgetRequests, AreTakenTogetherAndStayPendingUntilCarriedOut) {
    ForgetRequests requests;
    EXPECT_EQ(requests.take().pads, 0);
    requests.request(3);
    requests.request(11);
    const ForgetRequests::Taken taken = requests.take();
    EXPECT_EQ(taken.pads, (1 << 3) | (1 << 11));
    // Between the take and the publication of the reduced kit a save must still see both.
    EXPECT_EQ(requests.pending(), (1 << 3) | (1 << 11));
    requests.carriedOut(taken);
    EXPECT_EQ(requests.pending(), 0);
    EXPECT_EQ(requests.take().pads, 0);
}

TEST(ForgetRequests, ARequestArrivingWhileOthersAreCarriedOutStays) {
    ForgetRequests requests;
    requests.request(3);
    const ForgetRequests::Taken taken = requests.take();
    requests.request(6);
    requests.request(3); // already being carried out: nothing more to do for it
    requests.carriedOut(taken);
    EXPECT_EQ(requests.pending(), 1 << 6);
}

TEST(ForgetRequests, LoadingAKitDropsThemAndKeepsTheRequestsMadeForTheLoadedKit) {
    ForgetRequests requests;
    requests.request(3);
    requests.request(5);
    requests.dropAll();
    EXPECT_EQ(requests.pending(), 0);
    EXPECT_EQ(requests.take().pads, 0);

    // The audio thread carries out a forget of pad 3 meant for the old kit; meanwhile a kit
    // is loaded and pad 3 of that kit is to be forgotten too. Clearing the old request must
    // not clear the new one, though the word holds the same pad again.
    requests.request(3);
    const ForgetRequests::Taken old = requests.take();
    requests.dropAll();
    requests.request(3);
    requests.carriedOut(old);
    EXPECT_EQ(requests.pending(), 1 << 3);
    const ForgetRequests::Taken fresh = requests.take();
    EXPECT_EQ(fresh.pads, 1 << 3);
    requests.carriedOut(fresh);
    EXPECT_EQ(requests.pending(), 0);
}

} // namespace
