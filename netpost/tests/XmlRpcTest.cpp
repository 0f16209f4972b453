// XML-RPC documents, the streamed string parameter and faults.

#include "NetPostFixture.h"
#include "base/Stream.h"
#include "base/MemPool.h"
#include "netpost/AnswerReading.h"
#include "netpost/Base64EncodeStream.h"
#include "netpost/XmlRpcClient.h"

namespace {

// BuildCall and Call take their arguments as an array of UINT_PTR, so texts travel as pointers and
// must outlive the call. The signature letter tells how each entry is read.
UINT_PTR Text(const char16_t* s) { return reinterpret_cast<UINT_PTR>(s); }

// Used both as input for ReadFault and as the answer of the loopback service further down.
const char16_t kFault[] =
    u"<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name><value><int>4</int>"
    u"</value></member><member><name>faultString</name><value><string>Too many parameters.</string></value></member>"
    u"</struct></value></fault></methodResponse>";

TEST(XmlRpc, DocumentsFollowTheSignature) {
    XmlRpcClient client;
    // One entry for each letter of "sibbB". The -42 wraps to a large unsigned value and must print
    // as signed again. 0x100 has a zero low byte and is expected as boolean 0, so only that byte
    // counts.
    const UINT_PTR args[] = {Text(u"T"), static_cast<UINT_PTR>(-42), 0x100, 1, Text(u"QUJD")};
    ASSERT_EQ(client.BuildCall(u"photo.add", "sibbB", args), 1);
    EXPECT_EQ(client.FirstText(),
              u"<?xml version=\"1.0\"?>\r\n<methodCall>\r\n<methodName>\r\nphoto.add</methodName>\r\n<params>\r\n"
              u"<param>\r\n<value>\r\n<string>T</string>\r\n</value>\r\n</param>\r\n"
              u"<param>\r\n<value>\r\n<int>-42</int>\r\n</value>\r\n</param>\r\n"
              u"<param>\r\n<value>\r\n<boolean>0</boolean>\r\n</value>\r\n</param>\r\n"
              u"<param>\r\n<value>\r\n<boolean>1</boolean>\r\n</value>\r\n</param>\r\n"
              u"<param>\r\n<value>\r\n<base64>QUJD</base64>\r\n</value>\r\n</param>\r\n"
              u"</params>\r\n</methodCall>");
    // No string was null, so the document is complete in the first text and the second stays
    // empty.
    EXPECT_EQ(client.SecondText(), u"");

    // The null string splits the document at its place: the first text ends right after <string>,
    // the second starts with </string>. The content can then be sent between the two without being
    // held in the document.
    const UINT_PTR open[] = {0, Text(u"T"), Text(u"D"), Text(u"5")};
    ASSERT_EQ(client.BuildCall(u"m", "ssss", open), 1);
    const std::u16string first = client.FirstText();
    EXPECT_EQ(first.substr(first.size() - 8), u"<string>");
    EXPECT_EQ(client.SecondText().rfind(u"</string>\r\n", 0), 0u);
    EXPECT_NE(client.SecondText().find(u"<string>T</string>"), std::u16string::npos);
    EXPECT_NE(client.SecondText().find(u"<string>5</string>"), std::u16string::npos);
    // "</methodCall>" has 13 characters, so nothing may follow it, not even a line break.
    EXPECT_EQ(client.SecondText().substr(client.SecondText().size() - 13), u"</methodCall>");

    // -8 stands for a signature or argument that cannot be written, here an unknown letter; -7 for
    // an empty method name or signature.
    EXPECT_EQ(client.BuildCall(u"m", "x", open), -8);
    EXPECT_EQ(client.BuildCall(u"", "s", open), -7);
    EXPECT_EQ(client.BuildCall(u"m", "", open), -7);
    const UINT_PTR nothing[] = {0, 0};
    // A null base64 argument is an error, unlike a null string, which may stay open.
    EXPECT_EQ(client.BuildCall(u"m", "B", nothing), -8);
    EXPECT_EQ(client.BuildCall(u"m", "ss", nothing), -8);   // only one string may stay open
}

TEST(XmlRpc, FaultsAreReadAndReported) {
    XmlRpcClient client;
    EXPECT_EQ(client.ReadFault(kFault), -14);
    EXPECT_EQ(client.FaultCode(), u"4");
    EXPECT_EQ(client.FaultString(), u"Too many parameters.");
    client.ReportFault();
    EXPECT_EQ(std::u16string(netpost::ErrorText()), u"Server error: 4\nToo many parameters.");
    // ReportFault moves the fault into the shared error text and clears the code in the client.
    EXPECT_FALSE(client.HasFaultCode());

    // A fault whose value is a bare string instead of a struct gives a text but no code. The
    // earlier code must not show through.
    EXPECT_EQ(client.ReadFault(u"<methodResponse><fault><value><string>only text</string></value></fault>"), -14);
    EXPECT_FALSE(client.HasFaultCode());
    EXPECT_EQ(client.FaultString(), u"only text");
    // The published XML-RPC example answer is no fault, and its value reads as text.
    const char16_t response[] =
        u"<?xml version=\"1.0\"?>\n<methodResponse>\n   <params>\n      <param>\n         <value><string>South "
        u"Dakota</string></value>\n         </param>\n      </params>\n   </methodResponse>";
    EXPECT_EQ(client.ReadFault(response), 1);
    // Reading an answer without a fault also drops the text "only text" left from the call before.
    EXPECT_FALSE(client.HasFaultString());
    MemPool pool(512);
    EXPECT_EQ(std::u16string(ExtractTagText(response, u"string", &pool)), u"South Dakota");
}

class XmlRpcCall : public NetPostTest {};

TEST_F(XmlRpcCall, AStreamedPictureBecomesTheOpenStringsContent) {
    // One service plays both outcomes: a body with an <int> parameter gets the fault, any other
    // the id. The fault also travels with status 200, so the client has to find it in the
    // document.
    HttpTestPeer service(HttpTestPeer::Security::Plain, [](const PeerRequest& r) {
        return Answer(200, r.body.find("<int>") != std::string::npos
                               ? platform::ToUtf8(kFault)
                               : "<methodResponse><params><param><value><string>id-9</string></value></param>"
                                 "</params></methodResponse>");
    });
    // 14 bytes: four groups of three and a rest of two, which makes 20 base64 characters with a
    // single = at the end.
    std::string picture = "\x89PNG\r\n\x1a\n-bytes";
    Stream* inner = nullptr;
    ASSERT_EQ(CreateMemoryStream(&inner, picture.data(), static_cast<DWORD>(picture.size())), 0);
    Base64EncodeStream* encoded = Base64EncodeStream::Create(inner);
    PhotoUploadInfo file{encoded, u"p.png", nullptr, nullptr};
    ServiceRequest r{};
    r.host = u"127.0.0.1";
    r.path = u"interface/xmlrpc";
    r.port = service.Port();
    // The stream in file fills the string that the null first argument leaves open.
    r.file = &file;
    r.method = METHOD_POST;
    XmlRpcClient client;
    const UINT_PTR args[] = {0, Text(u"title")};
    const WCHAR* answer = nullptr;
    ASSERT_EQ(client.Call(&answer, r, u"photo.upload", "ss", args), 1);
    const PeerRequest got = service.Requests().back();
    EXPECT_EQ(got.Header("Content-Type"), "text/xml");
    EXPECT_NE(got.body.find("<string>iVBORw0KGgotYnl0ZXM=</string>\r\n"), std::string::npos) << got.body;
    // The document must end the body exactly, so nothing is sent after the second part.
    EXPECT_EQ(got.body.rfind("</methodCall>"), got.body.size() - 13);

    // The signature "i" has no open string to take a stream.
    r.file = nullptr;
    const UINT_PTR numbers[] = {7};
    EXPECT_EQ(client.Call(&answer, r, u"photo.count", "i", numbers), -14);
    EXPECT_EQ(client.FaultCode(), u"4");
    service.Stop();
    EXPECT_EQ(client.Call(&answer, r, u"photo.count", "i", numbers), -4);
    // The encoder was created over inner, so it is released first.
    encoded->Release();
    inner->Release();
}

}  // namespace
