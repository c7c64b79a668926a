#include "support/ProgramRunner.h"
#include "support/WebClient.h"
#include "support/WebTestController.h"
#include "web/WebServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
std::string ReadFile(const fs::path& iPath)
{
  std::ifstream stream(iPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& iPath, const std::string& iContent)
{
  fs::create_directories(iPath.parent_path());
  std::ofstream(iPath, std::ios::binary) << iContent;
}

bool CanConnect(bool iIPv6, uint16_t iPort)
{
  const int socket = ::socket(iIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  int result = -1;
  if (iIPv6)
  {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(iPort);
    result = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  }
  else
  {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(iPort);
    result = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  }
  ::close(socket);
  return result == 0;
}

// A self-signed certificate for 127.0.0.1 and its key, made by openssl in iFolder.
void MakeCertificate(const fs::path& iFolder, const std::string& iName)
{
  TProgramRunner openssl({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          (iFolder / (iName + "-key.pem")).string(), "-out", (iFolder / (iName + "-cert.pem")).string(),
                          "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  ASSERT_EQ(openssl.WaitForExit(std::chrono::seconds(60)), 0)
      << "openssl could not make a certificate: " << openssl.Output();
}

// A connection from iSource (an address of 127.0.0.0/8) to the server on 127.0.0.1.
int ConnectFrom(uint32_t iSource, uint16_t iPort)
{
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(iSource);
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    ADD_FAILURE() << "cannot bind to a loopback address: " << std::strerror(errno);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(iPort);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    ADD_FAILURE() << "cannot connect: " << std::strerror(errno);
  return socket;
}
} // namespace

class WebServerTest : public testing::Test
{
protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/tapevault-web-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    fFolder = pattern;
    fStaticFolder = fFolder / "resources" / "web";
    fs::create_directories(fStaticFolder);
    fController.Settings.Port = "127.0.0.1:0";
    fServer = std::make_unique<TWebServer>(fController, fStaticFolder.string());
  }

  void TearDown() override
  {
    fServer.reset();
    fs::remove_all(fFolder);
  }

  uint16_t Start()
  {
    std::string error;
    EXPECT_TRUE(fServer->Start(error)) << error;
    return fServer->Port();
  }

  fs::path fFolder;
  fs::path fStaticFolder;
  TWebTestController fController;
  std::unique_ptr<TWebServer> fServer;
};

TEST_F(WebServerTest, StartsAndStops)
{
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  const uint16_t port = Start();
  ASSERT_TRUE(fServer->Active());
  EXPECT_EQ(WebGet(port, "/index.html").Status, 200);
  fServer->Stop();
  EXPECT_FALSE(fServer->Active());
  EXPECT_FALSE(CanConnect(false, port));
  EXPECT_EQ(fController.StateChanges(), (std::vector<bool>{true, false}));
  const auto lines = fServer->Log().Lines();
  ASSERT_EQ(lines.size(), 3u);
  // The address actually bound, for those who asked for port 0.
  EXPECT_TRUE(lines[0].ends_with(": Web server listening on http://127.0.0.1:" + std::to_string(port) + "/"))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with(": Web server started")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(": Web server stopped")) << lines[2];
}

TEST_F(WebServerTest, StopClosesOpenConnections)
{
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  // A large file whose download the client never reads, and an idle keep-alive connection.
  {
    std::ofstream big(fStaticFolder / "big.bin", std::ios::binary);
    big.seekp(256 * 1024 * 1024 - 1);
    big.put('x');
  }
  const uint16_t port = Start();
  const int downloading = ::socket(AF_INET, SOCK_STREAM, 0);
  const int idle = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  ASSERT_EQ(::connect(downloading, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const std::string request = "GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(downloading, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  char first[16];
  ASSERT_GT(::recv(downloading, first, sizeof(first), 0), 0);

  const auto before = std::chrono::steady_clock::now();
  fServer->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  // Both connections end: reading drains what was sent and then meets the end of the stream.
  for (const int socket : {downloading, idle})
  {
    timeval timeout{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    char buffer[65536];
    ssize_t received = 0;
    errno = 0;
    while ((received = ::recv(socket, buffer, sizeof(buffer), 0)) > 0)
    {
    }
    EXPECT_LE(received, 0);
    EXPECT_NE(errno, EAGAIN);
    ::close(socket);
  }
}

TEST_F(WebServerTest, StartFailureIsLoggedAndLeavesTheServerStopped)
{
  const uint16_t port = Start();
  TWebTestController other;
  other.Settings.Port = "127.0.0.1:" + std::to_string(port);
  TWebServer second(other, fStaticFolder.string());
  std::string error;
  EXPECT_FALSE(second.Start(error));
  EXPECT_EQ(error, "Error starting web server: Could not bind socket to 127.0.0.1:" + std::to_string(port) +
                       ": Address already in use");
  EXPECT_FALSE(second.Active());
  EXPECT_TRUE(other.StateChanges().empty());
  ASSERT_EQ(second.Log().Lines().size(), 1u);
  EXPECT_TRUE(second.Log().Lines()[0].ends_with(": " + error));
}

TEST_F(WebServerTest, EveryAddressMeansIPv4AndIPv6)
{
  fController.Settings.Port = ":0";
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  const uint16_t port = Start();
  EXPECT_EQ(WebGet(port, "/index.html").Status, 200);
  TWebCall call;
  call.Host = "[::1]";
  call.Path = "/index.html";
  EXPECT_EQ(WebFetch(port, call).Status, 200);
}

TEST_F(WebServerTest, OneIPv6Address)
{
  fController.Settings.Port = "::1:0";
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  const uint16_t port = Start();
  TWebCall call;
  call.Host = "[::1]";
  call.Path = "/index.html";
  EXPECT_EQ(WebFetch(port, call).Status, 200);
  EXPECT_FALSE(CanConnect(false, port));
}

TEST_F(WebServerTest, SlowClientsCannotLockOthersOut)
{
  // Three hundred connections from 127.0.0.2 that send one header line now and then and never finish.
  THTTPLimits limits;
  limits.RequestTime = std::chrono::seconds(3);
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  fServer = std::make_unique<TWebServer>(fController, fStaticFolder.string(), limits);
  const uint16_t port = Start();
  const auto started = std::chrono::steady_clock::now();
  std::vector<int> slow;
  for (int i = 0; i < 300; ++i)
  {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string start = "GET /index.html HTTP/1.1\r\nHost: x\r\n";
    ::send(socket, start.data(), start.size(), MSG_NOSIGNAL);
    slow.push_back(socket);
  }
  // Every slow connection beyond the limit of one address is closed at once ...
  const auto closedCount = [&]
  {
    size_t closed = 0;
    for (const int socket : slow)
    {
      pollfd poll{socket, POLLIN, 0};
      closed += ::poll(&poll, 1, 0) > 0;
    }
    return closed;
  };
  const size_t refused = slow.size() - limits.PerAddress;
  while (closedCount() < refused && std::chrono::steady_clock::now() - started < std::chrono::seconds(2))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(closedCount(), refused);
  // ... other clients are answered ...
  EXPECT_EQ(WebGet(port, "/index.html").Status, 200);
  // ... and those within the limit are closed when their request has not arrived whole in time, however
  // often they send a line.
  while (closedCount() < slow.size() && std::chrono::steady_clock::now() - started < std::chrono::seconds(15))
  {
    for (const int socket : slow)
      ::send(socket, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(closedCount(), slow.size());
  EXPECT_GE(std::chrono::steady_clock::now() - started, limits.RequestTime);
  for (const int socket : slow)
    ::close(socket);
}

TEST_F(WebServerTest, ANewAddressGetsInWhenSlowClientsHoldEveryConnection)
{
  // Two addresses hold the whole total with slow requests, each within its own limit, and a deadline far beyond
  // the client's patience.
  THTTPLimits limits;
  limits.Total = 6;
  limits.PerAddress = 4;
  limits.RequestTime = std::chrono::seconds(60);
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  fServer = std::make_unique<TWebServer>(fController, fStaticFolder.string(), limits);
  const uint16_t port = Start();
  std::vector<int> slow;
  for (const uint32_t source : {INADDR_LOOPBACK + 1, INADDR_LOOPBACK + 2})
    for (int i = 0; i < 3; ++i)
    {
      // A whole request first, so that the connection is surely accepted, then half of the next one.
      const int socket = ConnectFrom(source, port);
      const std::string head = "HEAD /index.html HTTP/1.1\r\nHost: x\r\n\r\n";
      ASSERT_EQ(::send(socket, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
      timeval timeout{30, 0};
      ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
      std::string answer;
      char buffer[1024];
      ssize_t received = 0;
      while (answer.find("\r\n\r\n") == std::string::npos && (received = ::recv(socket, buffer, sizeof(buffer), 0)) > 0)
        answer.append(buffer, static_cast<size_t>(received));
      ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
      const std::string half = "GET /index.html HTTP/1.1\r\nHost: x\r\n";
      ASSERT_EQ(::send(socket, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
      slow.push_back(socket);
    }
  TWebCall call;
  call.Path = "/index.html";
  call.SourceAddress = "127.0.0.4";
  call.TimeoutSeconds = 10;
  EXPECT_EQ(WebFetch(port, call).Status, 200);
  for (const int socket : slow)
    ::close(socket);
}

TEST_F(WebServerTest, FailedLoginsLockTheClientAddressOut)
{
  fController.Settings.Access.AdminUser = "admin";
  fController.Settings.Access.AdminPasswordHash = PasswordHash("adminpw");
  const uint16_t port = Start();
  TWebCall call;
  call.Path = "/metrics";
  for (int i = 0; i < 5; ++i)
  {
    call.Credentials = std::make_pair("admin", "guess" + std::to_string(i));
    EXPECT_EQ(WebFetch(port, call).Status, 401) << i;
  }
  call.Credentials = std::make_pair("admin", "adminpw");
  const TWebReply refused = WebFetch(port, call);
  EXPECT_EQ(refused.Status, 429);
  EXPECT_EQ(refused.Header("Retry-After"), "60");
  EXPECT_EQ(fController.Log(), std::vector<std::string>{"Too many failed logins from 127.0.0.1; refused for 60 s"});

  call.SourceAddress = "127.0.0.2";
  const TWebReply metrics = WebFetch(port, call);
  EXPECT_EQ(metrics.Status, 200) << "another address";
  EXPECT_NE(metrics.Body.find("\ntapevault_web_failed_logins_total 5\n"), std::string::npos) << metrics.Body;
  EXPECT_NE(metrics.Body.find("\ntapevault_web_login_lockouts_total 1\n"), std::string::npos) << metrics.Body;
}

TEST_F(WebServerTest, HTTPSWithTheCertificateOfTheSettings)
{
  MakeCertificate(fFolder, "server");
  fController.Settings.CertificateFile = (fFolder / "server-cert.pem").string();
  fController.Settings.KeyFile = (fFolder / "server-key.pem").string();
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  const uint16_t port = Start();
  EXPECT_TRUE(fServer->Log().Lines().back().ends_with(": Web server started (HTTPS)")) << fServer->Log().Lines().back();

  TWebCall call;
  call.Path = "/index.html";
  call.Scheme = "https";
  call.CAFile = fController.Settings.CertificateFile;
  const TWebReply reply = WebFetch(port, call);
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.Body, ReadFile(fs::path(TAPEVAULT_SOURCE_DIR) / "src/web/resources/web/index.html"));

  call.CAFile.reset();
  call.MayFail = true;
  EXPECT_EQ(WebFetch(port, call).Error, CURLE_PEER_FAILED_VERIFICATION) << "a certificate nobody vouches for";
  call.Scheme = "http";
  EXPECT_NE(WebFetch(port, call).Status, 200) << "no plain HTTP beside HTTPS";
}

TEST_F(WebServerTest, HTTPSStartFailuresNameTheFile)
{
  MakeCertificate(fFolder, "one");
  MakeCertificate(fFolder, "two");
  const std::string cert = (fFolder / "one-cert.pem").string();
  const std::string key = (fFolder / "one-key.pem").string();
  const std::string otherKey = (fFolder / "two-key.pem").string();
  const std::string missing = (fFolder / "missing.pem").string();
  const std::string garbage = (fFolder / "garbage.pem").string();
  WriteFile(garbage, "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n");
  struct TCase
  {
    std::string Certificate;
    std::string Key;
    std::string Error;
  };
  const TCase cases[] = {
      {cert, "", "HTTPS needs a certificate file and a key file; only the certificate file " + cert + " is set"},
      {"", key, "HTTPS needs a certificate file and a key file; only the key file " + key + " is set"},
      {cert, missing, "Cannot read the key file " + missing + ": No such file or directory"},
      {missing, key, "Cannot read the certificate file " + missing + ": No such file or directory"},
      {cert, garbage, "The key file " + garbage + " holds no PEM private key without a pass phrase"},
      {key, key, "The certificate file " + key + " holds no PEM certificate"},
      {cert, otherKey, "The key in " + otherKey + " does not belong to the certificate in " + cert},
  };
  for (const TCase& test : cases)
  {
    fController.Settings.CertificateFile = test.Certificate;
    fController.Settings.KeyFile = test.Key;
    std::string error;
    EXPECT_FALSE(fServer->Start(error)) << test.Error;
    EXPECT_EQ(error, "Error starting web server: " + test.Error);
    EXPECT_FALSE(fServer->Active());
  }
}

TEST_F(WebServerTest, RefusedRequestGetsTheBasicChallenge)
{
  const uint16_t port = Start();
  const TWebReply reply = WebGet(port, "/index.html");
  EXPECT_EQ(reply.Status, 401);
  EXPECT_EQ(reply.Header("WWW-Authenticate"), "Basic realm=\"Brendle Tapevault\"");
  EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(reply.Body, "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>");
}

TEST_F(WebServerTest, AccessLevelsOverHTTP)
{
  fController.Settings.Access.AdminUser = "admin";
  fController.Settings.Access.AdminPasswordHash = PasswordHash("adminpw");
  fController.Settings.Access.ReadOnlyUser = "reader";
  fController.Settings.Access.ReadOnlyPasswordHash = PasswordHash("readpw");
  fController.Settings.Access.AnonymousAccess = alAdmin;
  const uint16_t port = Start();
  // GET /execute answers only the administrator; any other level falls through to "not found".
  struct TCase
  {
    const char* Name;
    std::optional<std::pair<std::string, std::string>> Credentials;
    std::vector<std::string> Headers;
    long Status;
  };
  const TCase cases[] = {
      {"anonymous admin", std::nullopt, {}, 200},
      {"admin", std::make_pair("admin", "adminpw"), {}, 200},
      {"reader", std::make_pair("reader", "readpw"), {}, 404},
      {"wrong password", std::make_pair("admin", "wrong"), {}, 401},
      {"unknown user", std::make_pair("nobody", ""), {}, 401},
      {"unreadable credentials", std::nullopt, {"Authorization: Basic !!!"}, 401},
      {"another scheme", std::nullopt, {"Authorization: Bearer abc"}, 401},
  };
  for (const TCase& test : cases)
  {
    TWebCall call;
    call.Path = "/execute";
    call.Credentials = test.Credentials;
    call.Headers = test.Headers;
    EXPECT_EQ(WebFetch(port, call).Status, test.Status) << test.Name;
  }
}

TEST_F(WebServerTest, RootRedirectsToTheIndexPage)
{
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  const TWebReply reply = WebGet(Start(), "/");
  EXPECT_EQ(reply.Status, 302);
  EXPECT_EQ(reply.Header("Location"), "/index.html");
}

TEST_F(WebServerTest, FilesBesideTheProgramTakePrecedenceOverResources)
{
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  const uint16_t port = Start();
  const std::string embedded = ReadFile(fs::path(TAPEVAULT_SOURCE_DIR) / "src/web/resources/web/index.html");
  ASSERT_FALSE(embedded.empty());

  TWebReply reply = WebGet(port, "/index.html");
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.Body, embedded);
  EXPECT_EQ(reply.Header("Content-Type"), "text/html");
  EXPECT_FALSE(reply.Header("Content-Disposition"));
  EXPECT_EQ(WebGet(port, "/INDEX.HTML").Body, embedded);
  EXPECT_EQ(WebGet(port, "/index%2Ehtml").Body, embedded) << "the path is percent-decoded";

  WriteFile(fStaticFolder / "index.html", "<p>override</p>");
  WriteFile(fStaticFolder / "css" / "extra.css", "body {}");
  reply = WebGet(port, "/index.html");
  EXPECT_EQ(reply.Body, "<p>override</p>");
  EXPECT_EQ(reply.Header("Content-Disposition"), "inline");
  EXPECT_EQ(reply.Header("Content-Type"), "text/html");
  reply = WebGet(port, "/css/extra.css");
  EXPECT_EQ(reply.Body, "body {}");
  EXPECT_EQ(reply.Header("Content-Type"), "text/css");
}

TEST_F(WebServerTest, PathsWithDotDotAreNeverLookedUpOnDisk)
{
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  const uint16_t port = Start();
  WriteFile(fFolder / "resources" / "secret.txt", "secret");
  WriteFile(fStaticFolder / "a..b.txt", "dots");
  for (const char* path : {"/../secret.txt", "/%2E%2E/secret.txt", "/x/..%2F..%2Fsecret.txt", "/a..b.txt"})
  {
    const TWebReply reply = WebGet(port, path);
    EXPECT_EQ(reply.Status, 404) << path;
    EXPECT_EQ(reply.Body, "not found") << path;
  }
}

TEST_F(WebServerTest, LinksLeadingOutOfTheStaticFolderAreNotFollowed)
{
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  const uint16_t port = Start();
  WriteFile(fFolder / "Tapevault.ini", "AdminPassword=SECRET");
  WriteFile(fStaticFolder / "css" / "extra.css", "body {}");
  fs::create_symlink(fFolder / "Tapevault.ini", fStaticFolder / "abs.txt");
  fs::create_symlink("../../Tapevault.ini", fStaticFolder / "rel.txt");
  fs::create_symlink("/etc/passwd", fStaticFolder / "passwd.txt");
  fs::create_symlink(fFolder, fStaticFolder / "absdir");
  fs::create_symlink("../..", fStaticFolder / "css" / "reldir");
  fs::create_symlink("css/extra.css", fStaticFolder / "alias.css");
  for (const char* path : {"/abs.txt", "/rel.txt", "/passwd.txt", "/absdir/Tapevault.ini", "/css/reldir/Tapevault.ini"})
  {
    const TWebReply reply = WebGet(port, path);
    EXPECT_EQ(reply.Status, 404) << path;
    EXPECT_EQ(reply.Body, "not found") << path;
  }
  EXPECT_EQ(WebGet(port, "/alias.css").Body, "body {}");
}

TEST_F(WebServerTest, NotFoundAnswer)
{
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  const TWebReply reply = WebGet(Start(), "/no/such/page");
  EXPECT_EQ(reply.Status, 404);
  EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=ISO-8859-1");
  EXPECT_EQ(reply.Body, "not found");
}

TEST_F(WebServerTest, OtherMethodsNeedCredentialsAndAreRefused)
{
  fController.Settings.Access.AdminUser = "admin";
  fController.Settings.Access.AdminPasswordHash = PasswordHash("adminpw");
  const uint16_t port = Start();
  for (const char* method : {"PUT", "OPTIONS", "DELETE"})
  {
    TWebCall call;
    call.Method = method;
    call.Path = "/index.html";
    call.Body = "ignored";
    EXPECT_EQ(WebFetch(port, call).Status, 401) << method;
    call.Credentials = std::make_pair("admin", "wrong");
    EXPECT_EQ(WebFetch(port, call).Status, 401) << method;
  }
  EXPECT_TRUE(fController.Log().empty()) << "requests without valid credentials never reach the log";

  for (const char* method : {"PUT", "OPTIONS", "DELETE"})
  {
    TWebCall call;
    call.Method = method;
    call.Path = "/index.html";
    call.Body = "ignored";
    call.Credentials = std::make_pair("admin", "adminpw");
    const TWebReply reply = WebFetch(port, call);
    EXPECT_EQ(reply.Status, 405) << method;
    EXPECT_EQ(reply.Header("Allow"), "GET, HEAD, POST") << method;
  }
  // One line a minute per client address: the later two are counted into the next line after the minute.
  EXPECT_EQ(fController.Log(), (std::vector<std::string>{"PUT"}));
}

TEST_F(WebServerTest, MethodNamesReachTheLogPrintableAndOnce)
{
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  const uint16_t port = Start();
  // Sent raw: terminal escapes, a line break and a very long name in the request line.
  const std::string methods[] = {"\x1b]0;owned\x07\x1b[2JPUT", "A\rB", std::string(5000, 'X')};
  for (const std::string& method : methods)
  {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string request = method + " / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(socket, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    char buffer[4096];
    while (::recv(socket, buffer, sizeof(buffer), 0) > 0)
    {
    }
    ::close(socket);
  }
  const auto log = fController.Log();
  EXPECT_LE(log.size(), std::size(methods));
  for (const std::string& line : log)
  {
    EXPECT_LE(line.size(), 40u) << line;
    for (const char c : line)
      EXPECT_TRUE(c >= ' ' && c <= '~') << "byte " << static_cast<int>(static_cast<unsigned char>(c)) << " in " << line;
  }
}

TEST_F(WebServerTest, StaticFilesAreCompressedAndRevalidated)
{
  fController.Settings.Access.AnonymousAccess = alReadOnly;
  const uint16_t port = Start();
  const std::string embedded = ReadFile(fs::path(TAPEVAULT_SOURCE_DIR) / "src/web/resources/web/index.html");

  const TWebReply plain = WebGet(port, "/index.html");
  EXPECT_EQ(plain.Body, embedded);
  EXPECT_FALSE(plain.Header("Content-Encoding"));
  EXPECT_EQ(plain.Header("Vary"), "Accept-Encoding");
  EXPECT_EQ(plain.Header("Cache-Control"), "no-cache");
  const std::string tag = plain.Header("ETag").value_or("");
  const std::string date = plain.Header("Last-Modified").value_or("");
  EXPECT_TRUE(tag.starts_with('"') && tag.ends_with('"')) << tag;
  EXPECT_TRUE(date.ends_with(" GMT")) << date;

  TWebCall call;
  call.Path = "/index.html";
  call.DecodeGzip = true;
  const TWebReply gzipped = WebFetch(port, call);
  EXPECT_EQ(gzipped.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(gzipped.Body, embedded) << "the same bytes once decoded";
  EXPECT_LT(std::stoul(gzipped.Header("Content-Length").value_or("0")), embedded.size() / 2);
  EXPECT_NE(gzipped.Header("ETag"), tag) << "each form has its own tag";

  struct TCase
  {
    std::vector<std::string> Headers;
    long Status;
  };
  const TCase cases[] = {
      {{"If-None-Match: " + tag}, 304},
      {{"If-None-Match: \"other\", W/" + tag}, 304},
      {{"If-None-Match: *"}, 304},
      {{"If-None-Match: \"other\""}, 200},
      {{"If-Modified-Since: " + date}, 304},
      {{"If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT"}, 200},
      {{"If-None-Match: \"other\"", "If-Modified-Since: " + date}, 200},
      {{"If-None-Match: " + gzipped.Header("ETag").value_or("")}, 200},
  };
  for (const TCase& test : cases)
  {
    const TWebReply reply = WebGet(port, "/index.html", test.Headers);
    EXPECT_EQ(reply.Status, test.Status) << test.Headers.front();
    EXPECT_EQ(reply.Body, test.Status == 304 ? "" : embedded) << test.Headers.front();
    EXPECT_EQ(reply.Header("ETag"), tag) << test.Headers.front();
  }

  // Files beside the program are revalidated too; the libraries may be kept for a week.
  WriteFile(fStaticFolder / "extra.css", "body {}");
  const TWebReply file = WebGet(port, "/extra.css");
  ASSERT_TRUE(file.Header("ETag"));
  EXPECT_EQ(WebGet(port, "/extra.css", {"If-None-Match: " + *file.Header("ETag")}).Status, 304);
  EXPECT_EQ(WebGet(port, "/assets/js/jquery.min.js").Header("Cache-Control"), "public, max-age=604800");
}

TEST_F(WebServerTest, HeadAnswersAsGetWithoutTheBodyAndNeverRunsACommand)
{
  fController.Settings.Access.AnonymousAccess = alAdmin;
  fController.AddSlot("Studio");
  const uint16_t port = Start();
  WriteFile(fStaticFolder / "extra.css", "body {}");
  for (const char* path : {"/index.html", "/assets/js/jquery.min.js", "/extra.css", "/ws/slots", "/nothing.html"})
    for (const bool gzip : {false, true})
    {
      TWebCall call;
      call.Path = path;
      call.DecodeGzip = gzip;
      const TWebReply get = WebFetch(port, call);
      call.Method = "HEAD";
      const TWebReply head = WebFetch(port, call);
      EXPECT_EQ(head.Status, get.Status) << path;
      EXPECT_EQ(head.Body, "") << path;
      for (const char* header : {"Content-Length", "Content-Type", "Content-Encoding", "ETag", "Cache-Control"})
        EXPECT_EQ(head.Header(header), get.Header(header)) << path << " " << header;
    }

  TWebCall command;
  command.Method = "HEAD";
  command.Path = "/execute?command=" + WebEscape("SLOT 1 START");
  EXPECT_EQ(WebFetch(port, command).Status, 404);
  EXPECT_TRUE(fController.Switches().empty());
  EXPECT_TRUE(fController.Log().empty());

  TWebCall post;
  post.Method = "POST";
  post.Path = "/index.html";
  post.Body = "a=b";
  const TWebReply reply = WebFetch(port, post);
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.Body, "");
}

TEST_F(WebServerTest, OversizedFormBodyIsRefused)
{
  fController.Settings.Access.AnonymousAccess = alAdmin;
  TWebCall post;
  post.Method = "POST";
  post.Path = "/execute";
  post.Headers = {"Content-Type: application/x-www-form-urlencoded"};
  post.Body = "command=" + std::string(2 * 1024 * 1024, 'x');
  const TWebReply reply = WebFetch(Start(), post);
  EXPECT_EQ(reply.Status, 413);
  EXPECT_TRUE(fController.Switches().empty());
}
