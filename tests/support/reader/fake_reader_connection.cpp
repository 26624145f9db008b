/*
 * Opens a session to the fake reader through a pty and takes it down from the top: session, link,
 * then the reader's thread.
 */
#include "tests/support/reader/fake_reader_connection.h"

#include <fcntl.h>

#include <stdexcept>

namespace vesk::testing {

FakeReaderConnection::FakeReaderConnection() {
  ensureCoreApplication();
  clock.setSleepsPassAtOnce(true);
}

FakeReaderConnection::~FakeReaderConnection() {
  // The session is built on *link, so it has to go while the link still exists.
  session.reset();
  if (link) link->close();
  link.reset();
  reader.stop();
}

void FakeReaderConnection::connect() {
  const std::string path = reader.startPty();
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  link = std::make_unique<links::DescriptorLink>(fd, fd, "vesk.link.serial");
  session = std::make_unique<links::ReaderSession>(*link, clock);
}

void FakeReaderConnection::reconnect() {
  session.reset();
  if (link) link->close();
  link.reset();
  reader.stop();
  connect();
}

}  // namespace vesk::testing
