#pragma once
// XML-RPC calls: the methodCall document with typed parameters (one string
// parameter may be left open so that a streamed file's base64 text becomes
// its content), and the fault of an answer.

#include <string>

#include "netpost/NetPostTypes.h"

class XmlRpcClient {
public:
    XmlRpcClient() = default;
    XmlRpcClient(const XmlRpcClient&) = delete;
    XmlRpcClient& operator=(const XmlRpcClient&) = delete;

    // Writes the document. The signature has one letter per argument: "s" a
    // wide text (null: the place of the streamed file), "i" an int, "b" a
    // boolean (low byte), "B" a wide text that already holds base64.
    // 1; -7 no method or signature; -8 another letter, a null "B" text or a
    // second null "s"; -11 no memory.
    int BuildCall(const WCHAR* method, const char* signature, const UINT_PTR* args);
    // Builds the document, sends it as text/xml in the request (whose file,
    // when it has one, goes between the document's two texts), and reads a
    // fault: 1, -14 for a fault, -4 without answer, or BuildCall's code.
    int Call(const WCHAR** answer, ServiceRequest request, const WCHAR* method, const char* signature,
             const UINT_PTR* args);
    // Reads the fault of an answer (-14) or forgets the last one (1).
    int ReadFault(const WCHAR* answer);
    // After a call: a held fault becomes the last-error text; then the
    // document and the fault are forgotten.
    void ReportFault();

    const std::u16string& FirstText() const { return m_first; }
    const std::u16string& SecondText() const { return m_second; }
    bool HasFaultCode() const { return m_hasFaultCode; }
    const std::u16string& FaultCode() const { return m_faultCode; }
    bool HasFaultString() const { return m_hasFaultString; }
    const std::u16string& FaultString() const { return m_faultString; }

private:
    void Forget();

    std::u16string m_first;         // the document up to the open string
    std::u16string m_second;        // the rest; empty when nothing was left open
    std::u16string m_faultCode;
    std::u16string m_faultString;
    bool m_hasFaultCode = false;
    bool m_hasFaultString = false;
};
