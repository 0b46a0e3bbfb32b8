#include "installer/controller_manifest.hpp"

#include "common/build_info.hpp"
#include "common/paths.hpp"
#include "platform/files.hpp"

namespace tovik::installer {

namespace {

// ref: supported-OS identifiers from Microsoft's "Application manifests" documentation.
constexpr std::string_view kManifestHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
    "  <assemblyIdentity version=\"";
constexpr std::string_view kManifestTail =
    "\" processorArchitecture=\"amd64\" name=\"Brellun.TovikAISayvo\" "
    "type=\"win32\"/>\r\n"
    "  <description>Tovik AI Sayvo</description>\r\n"
    "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
    "    <security>\r\n"
    "      <requestedPrivileges>\r\n"
    "        <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\r\n"
    "      </requestedPrivileges>\r\n"
    "    </security>\r\n"
    "  </trustInfo>\r\n"
    "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\r\n"
    "    <application>\r\n"
    "      <supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>\r\n"
    "      <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>\r\n"
    "      <supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>\r\n"
    "      <supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>\r\n"
    "      <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>\r\n"
    "    </application>\r\n"
    "  </compatibility>\r\n"
    "</assembly>\r\n";

} // namespace

Status writeControllerManifest(const installation::InstallPaths &paths) {
  return platform::replaceFileAtomically(
      paths.installDir / pathFromUtf8("Tovik AI Sayvo.exe.manifest"), ".tovik-manifest-",
      std::string(kManifestHead) + std::string(kAssemblyVersion) + std::string(kManifestTail));
}

} // namespace tovik::installer
