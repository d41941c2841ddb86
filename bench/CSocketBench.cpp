// The socket on loopback: how fast a stream goes from one socket to another when the
// receiver takes everything at each arrival, and how fast a large receive buffer is taken
// in small pieces (which must stay linear in the buffer's size).
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "corvane/MainLoop.h"
#include "lookup/CSocket.h"

namespace corvane {

namespace {

struct Sink : CSocketEvents {
  std::function<void()> connect;
  std::function<void(int32_t)> data;
  std::function<void(int32_t)> request;
  void OnConnect() override {
    if (connect) connect();
  }
  void OnDataArrival(int32_t total) override {
    if (data) data(total);
  }
  void OnConnectionRequest(int32_t id) override {
    if (request) request(id);
  }
};

// Two connected sockets of the library, on the thread's default context.
struct Pair {
  MainLoop loop;
  Sink listenerSink, serverSink, clientSink;
  CSocket listener{&listenerSink}, server{&serverSink}, client{&clientSink};

  Pair() {
    bool connected = false;
    listenerSink.request = [&](int32_t id) {
      server.Accept(id);
      if (connected) loop.Quit();
    };
    clientSink.connect = [&] {
      connected = true;
      if (server.State() == CSocket::STATE_CONNECTED) loop.Quit();
    };
    listener.Listen();
    client.Connect("127.0.0.1", listener.LocalPort());
    loop.Run();
  }
};

void StreamTakenAtEachArrival(benchmark::State& state) {
  Pair pair;
  const std::string payload(size_t(state.range(0)) << 20, 'x');
  size_t got = 0;
  pair.clientSink.data = [&](int32_t) {
    std::string chunk;
    pair.client.GetData(chunk);
    got += chunk.size();
    if (got == payload.size()) pair.loop.Quit();
  };
  for (auto _ : state) {
    got = 0;
    pair.server.SendData(payload);
    pair.loop.Run();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}
BENCHMARK(StreamTakenAtEachArrival)->Arg(64)->Unit(benchmark::kMillisecond);

void BufferTakenInSmallPieces(benchmark::State& state) {
  Pair pair;
  const std::string payload(size_t(state.range(0)) << 20, 'y');
  pair.clientSink.data = [&](int32_t total) {
    if (size_t(total) == payload.size()) pair.loop.Quit();
  };
  size_t pieces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pair.server.SendData(payload);
    pair.loop.Run();
    state.ResumeTiming();
    std::string piece;
    while (pair.client.GetData(piece, 64)) ++pieces;
  }
  benchmark::DoNotOptimize(pieces);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}
BENCHMARK(BufferTakenInSmallPieces)->Arg(8)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace corvane

BENCHMARK_MAIN();
