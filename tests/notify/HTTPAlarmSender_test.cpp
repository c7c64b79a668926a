#include "lib/Errors.h"
#include "lib/TapevaultTools.h"
#include "notify/CertificateCheck.h"
#include "notify/HTTPAlarmSender.h"
#include "support/HttpTestServer.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <mutex>

namespace
{

using namespace std::chrono_literals;

// The controller's log as the worker sees it: lines from any thread, kept in order.
class TLogLines
{
public:
  TLogProc Proc()
  {
    return [this](const std::string& iLine)
    {
      std::lock_guard Lock(fMutex);
      fLines.push_back(iLine);
    };
  }
  std::vector<std::string> Wait(size_t iCount, std::chrono::milliseconds iTimeout)
  {
    WaitUntil([&] { return Lines().size() >= iCount; }, iTimeout);
    return Lines();
  }
  std::vector<std::string> Lines()
  {
    std::lock_guard Lock(fMutex);
    return fLines;
  }

private:
  std::mutex fMutex;
  std::vector<std::string> fLines;
};

std::string Making(const std::string& iURL)
{
  return "Making alarm call to " + iURL;
}

std::string ErrorPrefix(const std::string& iURL)
{
  return "Error executing HTTP alarm call to " + iURL + ": ";
}

TEST(HTTPAlarmSender, CallsWithTheUserAgentAndLogsErrorsAfterTheAlarmLines)
{
  THttpTestServer Server;
  TLogLines Log;
  THTTPAlarmSender Sender(Log.Proc());
  Sender.Start();
  const std::string OK = Server.URL("/alarm?slot=1&state=silence");
  const std::string NotFound = Server.URL("/status/404");
  Sender.QueueHTTPAlarm("");
  Sender.QueueHTTPAlarm(OK);
  Sender.QueueHTTPAlarm(NotFound);

  const std::vector<std::string> Lines = Log.Wait(3, 10s);
  ASSERT_EQ(Lines.size(), 3U);
  EXPECT_EQ(Lines[0], Making(OK));
  EXPECT_EQ(Lines[1], Making(NotFound));
  EXPECT_TRUE(Lines[2].starts_with(ErrorPrefix(NotFound))) << Lines[2];
  EXPECT_NE(Lines[2].find("404"), std::string::npos) << Lines[2];

  const std::vector<TReceivedRequest> Requests = Server.Requests();
  ASSERT_EQ(Requests.size(), 2U);
  EXPECT_EQ(Requests[0].Path, "/alarm?slot=1&state=silence");
  EXPECT_EQ(Requests[1].Path, "/status/404");
  TProgramVersion Version;
  ASSERT_TRUE(ProgramVersion(Version));
  EXPECT_EQ(Requests[0].UserAgent, Format("Mozilla/5.0 (compatible; Tapevault/%d.%d.%d.%d)", Version.Major,
                                          Version.Minor, Version.Release, Version.Build));
}

TEST(HTTPAlarmSender, CredentialsOfTheURLAnswerTheChallenge)
{
  THttpTestServer Server(false, "alarm", "s3cret");
  TLogLines Log;
  THTTPAlarmSender Sender(Log.Proc());
  Sender.Start();
  const std::string Right = "http://alarm:s3cret@127.0.0.1:" + std::to_string(Server.Port()) + "/auth/right";
  const std::string Wrong = "http://alarm:guess@127.0.0.1:" + std::to_string(Server.Port()) + "/auth/wrong";
  Sender.QueueHTTPAlarm(Right);
  Sender.QueueHTTPAlarm(Wrong);

  const std::vector<std::string> Lines = Log.Wait(3, 10s);
  ASSERT_EQ(Lines.size(), 3U);
  EXPECT_TRUE(Lines[2].starts_with(ErrorPrefix(Wrong))) << Lines[2];
  const std::vector<TReceivedRequest> Requests = Server.Requests();
  ASSERT_EQ(Requests.size(), 4U);
  // Credentials go out only after the server asked for them.
  EXPECT_EQ(Requests[0].Path, "/auth/right");
  EXPECT_EQ(Requests[0].Authorization, "");
  EXPECT_EQ(Requests[1].Authorization, "Basic YWxhcm06czNjcmV0");
  EXPECT_EQ(Requests[2].Authorization, "");
  EXPECT_EQ(Requests[3].Path, "/auth/wrong");
}

TEST(HTTPAlarmSender, HTTPSInAnyLetterCaseNeedsAVerifiedCertificateUnlessTheSwitchIsOff)
{
  THttpTestServer Server(true);
  struct TCase
  {
    const char* Name;
    TCertificateCheck Check;
    bool Accepted;
  };
  const TCase Cases[] = {
      {"default", {}, false}, // the private CA is not in the system's store
      {"with the CA", {true, Server.CAFile()}, true},
      {"unverified", {false, ""}, true},
  };
  for (const TCase& Case : Cases)
  {
    const size_t Before = Server.Requests().size();
    TLogLines Log;
    THTTPAlarmSender Sender(Log.Proc(), Case.Check);
    Sender.Start();
    std::vector<std::string> URLs;
    for (const std::string Scheme : {"https", "HTTPS", "hTtPs"})
      URLs.push_back(Scheme + "://127.0.0.1:" + std::to_string(Server.Port()) + "/" + Scheme);
    // Fails either way: once its error is logged, the calls before it have ended.
    URLs.push_back(Server.URL("/status/404"));
    for (const std::string& URL : URLs)
      Sender.QueueHTTPAlarm(URL);

    const size_t Errors = Case.Accepted ? 1 : URLs.size();
    const std::vector<std::string> Lines = Log.Wait(URLs.size() + Errors, 10s);
    ASSERT_EQ(Lines.size(), URLs.size() + Errors) << Case.Name;
    for (size_t Index = 0; Index < Errors; ++Index)
    {
      const std::string& URL = URLs[URLs.size() - Errors + Index];
      const std::string& Line = Lines[URLs.size() + Index];
      EXPECT_TRUE(Line.starts_with(ErrorPrefix(URL))) << Case.Name << ": " << Line;
      if (!Case.Accepted)
      {
        EXPECT_NE(Line.find("set \"VerifyCertificate\" to \"off\" in section \"HTTPAlarms\""), std::string::npos)
            << Line;
      }
    }
    EXPECT_EQ(Server.Requests().size() - Before, Case.Accepted ? URLs.size() : 0) << Case.Name;
  }
}

TEST(HTTPAlarmSender, SilentServerTimesOutAndLaterCallsFollowInQueueOrder)
{
  THttpTestServer Server;
  TLogLines Log;
  THTTPAlarmSender Sender(Log.Proc());
  Sender.Start();
  const std::string Hang = Server.URL("/hang");
  const std::string Unreachable = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/alarm";
  const std::string OK = Server.URL("/after");
  const auto Start = std::chrono::steady_clock::now();
  for (const std::string& URL : {Hang, Unreachable, OK})
    Sender.QueueHTTPAlarm(URL);

  const std::vector<std::string> Lines = Log.Wait(5, 20s);
  const auto Elapsed = std::chrono::steady_clock::now() - Start;
  ASSERT_EQ(Lines.size(), 5U);
  EXPECT_EQ(Lines[0], Making(Hang));
  EXPECT_EQ(Lines[1], Making(Unreachable));
  EXPECT_EQ(Lines[2], Making(OK));
  EXPECT_TRUE(Lines[3].starts_with(ErrorPrefix(Hang))) << Lines[3];
  EXPECT_TRUE(Lines[4].starts_with(ErrorPrefix(Unreachable))) << Lines[4];
  EXPECT_GE(Elapsed, 9s);
  const std::vector<TReceivedRequest> Requests = Server.WaitForRequests(2, 5s);
  ASSERT_EQ(Requests.size(), 2U);
  EXPECT_EQ(Requests[0].Path, "/hang");
  EXPECT_EQ(Requests[1].Path, "/after");
}

TEST(HTTPAlarmSender, QueuedURLsAreDroppedAtTheEnd)
{
  THttpTestServer Server;
  TLogLines Log;
  {
    THTTPAlarmSender Sender(Log.Proc());
    Sender.QueueHTTPAlarm(Server.URL("/never"));
  }
  EXPECT_EQ(Log.Lines().size(), 1U);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(Server.Requests().empty());
}

} // namespace
