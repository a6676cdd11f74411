# Installs the module Mervak from the folder repository $args[0] with
# PowerShell's resource manager, then writes through Write-MervakLog by
# parameter and from the pipeline and checks what a stand-in session
# received (the session helper $args[1], compiled here with Add-Type).
param([string]$Repository, [string]$SessionSource)
$ErrorActionPreference = 'Stop'
$PSStyle.OutputRendering = "PlainText"

Register-PSResourceRepository -Name MervakTest -Uri $Repository -Trusted
Install-PSResource -Name Mervak -Version 1.0.0 -Repository MervakTest -Scope CurrentUser -TrustRepository -Quiet
Import-Module Mervak
Add-Type -Path $SessionSource -ReferencedAssemblies @([Mervak.LogType].Assembly.Location, 'netstandard', 'System.Runtime', 'System.Collections', 'System.Runtime.InteropServices')

$script:passed = 0
$script:failed = 0
function Check([string]$Name, [scriptblock]$Write, [object[]]$Expected) {
    $session = [Mervak.Tests.StandinSession]::new(0)
    try {
        & $Write
        $received = @($session.Take() | ForEach-Object ToString)
    } finally {
        $session.Dispose()
    }
    $wanted = @($Expected | ForEach-Object ToString)
    if (($received -join "`n") -ceq ($wanted -join "`n")) {
        $script:passed++
        "ok - $Name"
    } else {
        $script:failed++
        "FAIL - $Name`n  expected:`n    $($wanted -join "`n    ")`n  received:`n    $($received -join "`n    ")"
    }
}
function Expected([Mervak.LogType]$LogType, [string]$Message, [string]$Shown = $Message) {
    [Mervak.Tests.StandinSession]::Expected($LogType, $Message, $Shown)
}

$syntax = (Get-Command Write-MervakLog -Syntax).Trim()
if ($syntax -ceq 'Write-MervakLog [-Message] <string> [[-LogType] <LogType>] [<CommonParameters>]') {
    $script:passed++
    "ok - $syntax"
} else {
    $script:failed++
    "FAIL - the syntax is $syntax"
}

Check 'by name, by position, Info by default' {
    Write-MervakLog -Message 'disk almost full' -LogType Critical
    Write-MervakLog 'debug note' Debug
    Write-MervakLog 'plain'
} @((Expected Critical 'disk almost full'), (Expected Debug 'debug note'), (Expected Info 'plain'))

Check 'from the pipeline: strings, and objects by property name' {
    'one', "na$([char]0xEF)ve $([char]::ConvertFromUtf32(0x1F600))", '' | Write-MervakLog
    [pscustomobject]@{ Message = 'from an object'; LogType = 'Always' } | Write-MervakLog
} @((Expected Info 'one'), (Expected Info "na$([char]0xEF)ve $([char]::ConvertFromUtf32(0x1F600))"),
    (Expected Info ''), (Expected Always 'from an object'))

Check 'a lone surrogate reaches the session unchanged' {
    Write-MervakLog "a$([char]0xD800)b" Exception
} @((Expected Exception "a$([char]0xD800)b" "a$([char]0xFFFD)b"))

$module = (Get-Module Mervak).ModuleBase
"module: $module"
"$passed passed, $failed failed"
exit $(if ($failed -eq 0) { 0 } else { 1 })
