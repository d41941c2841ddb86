// A CSocket that writes down every event it raises, each with the State it was raised in,
// and hooks a test can hang behaviour on.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lookup/CSocket.h"

namespace corvane {

namespace testutil {

struct SocketClient : CSocketEvents {
  CSocket socket{this};
  // "Connect @7", "DataArrival 10 @7", "SendProgress 5 0 @7", "SendComplete @7",
  // "Close @0", "Error 10061 Connection refused. @9", "ConnectionRequest @2".
  std::vector<std::string> events;
  // OnDataArrival takes everything as text into `received` unless this is false.
  bool takeData = true;
  std::string received;
  std::function<void(const std::string& chunk)> onData;
  std::function<void()> onConnect;
  std::function<void()> onClose;
  std::function<void(int32_t requestID)> onRequest;
  int32_t errorNumber = 0;
  std::string errorSource;
  bool closed = false;
  bool failed = false;
  int sendCompletes = 0;

  bool Ended() const { return closed || failed; }

  void OnClose() override {
    Note("Close");
    closed = true;
    if (onClose) onClose();
  }
  void OnConnect() override {
    Note("Connect");
    if (onConnect) onConnect();
  }
  void OnConnectionRequest(int32_t requestID) override {
    Note("ConnectionRequest");
    if (onRequest) onRequest(requestID);
  }
  void OnDataArrival(int32_t bytesTotal) override {
    Note("DataArrival " + std::to_string(bytesTotal));
    if (!takeData) return;
    std::string chunk;
    socket.GetData(chunk);
    received += chunk;
    if (onData) onData(chunk);
  }
  void OnError(int16_t Number, const std::string& Description, int32_t Scode,
               const std::string& Source, const std::string& HelpFile, int32_t HelpContext,
               bool& CancelDisplay) override {
    Note("Error " + std::to_string(Number) + " " + Description);
    EXPECT_EQ(Scode, 0);
    EXPECT_EQ(HelpFile, "");
    EXPECT_EQ(HelpContext, 0);
    EXPECT_FALSE(CancelDisplay);
    errorNumber = Number;
    errorSource = Source;
    failed = true;
  }
  void OnSendComplete() override {
    Note("SendComplete");
    ++sendCompletes;
  }
  void OnSendProgress(int32_t bytesSent, int32_t bytesRemaining) override {
    Note("SendProgress " + std::to_string(bytesSent) + " " + std::to_string(bytesRemaining));
  }

  void Note(const std::string& event) {
    events.push_back(event + " @" + std::to_string(socket.State()));
  }
};

}  // namespace testutil

}  // namespace corvane
