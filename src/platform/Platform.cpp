// Placeholder translation unit so the platform library exists before its first class lands.
namespace velmor::platform {
int platformLayerVersion() { return 1; }
} // namespace velmor::platform
