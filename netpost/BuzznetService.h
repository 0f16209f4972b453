#pragma once
// The service object of Buzznet: XML-RPC calls to the service's edit host
// with HTTP Basic authorization on every call. Galleries serve as albums;
// an upload streams the picture as base64 text inside the methodCall.

#include "netpost/PhotostoreInterface.h"
#include "netpost/XmlRpcClient.h"

class MemPool;

class BuzznetService : public PhotostoreInterface {
public:
    BuzznetService() = default;
    ~BuzznetService() override;

    int IsLoggedIn() override;
    int Login(const WCHAR* user, const WCHAR* password) override;
    int Logout() override;
    int UploadPhoto(const PhotoUploadInfo* info, WCHAR* idOut, int idCapacity) override;
    int GetAlbums(AlbumInfo** out, const WCHAR* user) override;
    int CreateAlbum(const WCHAR* name, WCHAR* idOut, int idCapacity, const WCHAR* location,
                    const WCHAR* description) override;
    int GetWebUrl(const WCHAR* id, WCHAR* out, int capacity) override;

    // The galleries of a getSubGalleries answer into the pool (owner as
    // given): 1, or -11.
    static int ReadGalleries(const WCHAR* answer, const WCHAR* owner, MemPool* pool, AlbumInfo** out);

private:
    int Call(const WCHAR** answer, const WCHAR* method, const char* signature, const UINT_PTR* args,
             const PhotoUploadInfo* file);
    void Forget();

    XmlRpcClient m_client;
    WCHAR m_authorization[261] = {};
    NameValue m_headers[2] = {{u"Authorization", m_authorization}, {nullptr, nullptr}};
    WCHAR m_host[256] = {};
};
