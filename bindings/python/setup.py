"""What pyproject.toml cannot say of the wheel: it ships a DLL, so it is a
platform wheel (platlib, Root-Is-Purelib: false), yet holds no Python
extension, so any Python 3 of that platform takes it: py3-none-<platform>.
bindings/package.sh builds one per DLL with --plat-name win_amd64 or win_arm64."""

from setuptools import setup
from wheel.bdist_wheel import bdist_wheel


class PlatformWheel(bdist_wheel):
    def finalize_options(self):
        super().finalize_options()
        if not self.plat_name_supplied:
            raise SystemExit("setup.py: build the wheel with --plat-name win_amd64 or win_arm64")
        self.root_is_pure = False

    def get_tag(self):
        return "py3", "none", self.plat_name.replace("-", "_").replace(".", "_").lower()


setup(cmdclass={"bdist_wheel": PlatformWheel})
