@{
    RootModule           = 'Mervak.PowerShell.dll'
    ModuleVersion        = '1.0.0'
    GUID                 = '55dd3a41-f0ec-4b2b-aca4-0463ea5cca5a'
    Author               = 'The MervakLogLib developers'
    CompanyName          = 'The MervakLogLib developers'
    Copyright            = 'Copyright (c) 2026 The MervakLogLib developers'
    Description          = 'Write-MervakLog writes messages as ETW TraceLogging events of the provider "Mervak", through MervakLogLib.dll, on x64 and ARM64 Windows.'
    PowerShellVersion    = '5.1'
    CompatiblePSEditions = @('Desktop', 'Core')
    # .NET Standard 2.0 assemblies load in .NET Framework 4.7.2 without facades.
    DotNetFrameworkVersion = '4.7.2'
    CmdletsToExport      = @('Write-MervakLog')
    FunctionsToExport    = @()
    AliasesToExport      = @()
    VariablesToExport    = @()
    PrivateData          = @{
        PSData = @{
            Tags         = @('ETW', 'TraceLogging', 'Logging', 'Windows')
            LicenseUri   = 'https://licenses.nuget.org/MIT'
            ProjectUri   = 'https://mervakloglib.example/'
            ReleaseNotes = '1.0.0: the first release.'
        }
    }
}
