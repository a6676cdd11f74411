# The module Mervak as a user installs it: the install steps of
# docs/powershell.md ($InstallSteps, run in $Release, a folder laid out as a
# release), twice, then, against a stand-in session (the helper $SessionSource,
# compiled here with Add-Type): what the repository offers, the cmdlet's
# writes, its help and the help's examples run as written, and the sample
# script $Sample.
param([string]$Release, [string]$InstallSteps, [string]$SessionSource, [string]$Sample)
$ErrorActionPreference = 'Stop'
$PSStyle.OutputRendering = "PlainText"

$script:passed = 0
$script:failed = 0
function Report([bool]$Ok, [string]$Name, [string]$Detail = '') {
    if ($Ok) {
        $script:passed++
        "ok - $Name"
    } else {
        $script:failed++
        "FAIL - $Name$(if ($Detail) { "`n  $Detail" })"
    }
}

Push-Location $Release
try {
    $shown = . $InstallSteps | Out-String -Width 250
} finally {
    Pop-Location
}
Report ($null -ne (Get-Module Mervak) -and $shown -match 'SYNOPSIS\s+Writes messages as ETW TraceLogging events') `
    "docs/powershell.md's install steps install and import Mervak and show its help" $shown

# The same steps again, as a user who follows the page a second time.
Push-Location $Release
try {
    $said = @(. $InstallSteps 2>&1 3>&1 | Where-Object {
            $_ -is [System.Management.Automation.WarningRecord] -or $_ -is [System.Management.Automation.ErrorRecord] })
    Report ($null -ne (Get-Module Mervak) -and $said.Count -eq 0) `
        "docs/powershell.md's install steps run a second time, without an error or a warning" ($said -join "`n")
} catch {
    Report $false "docs/powershell.md's install steps run a second time" $_.Exception.Message
} finally {
    Pop-Location
}

$repositories = @(Get-PSResourceRepository | Where-Object Name -ne 'PSGallery')
$offered = @($repositories | ForEach-Object { Find-PSResource -Name * -Repository $_.Name } | ForEach-Object Name)
Report ($repositories.Count -eq 1 -and ($offered -join ',') -ceq 'Mervak') `
    "the repository on the release's powershell folder offers the module alone" "offered: $($offered -join ', ')"

Add-Type -Path $SessionSource -ReferencedAssemblies @([Mervak.LogType].Assembly.Location, 'netstandard', 'System.Runtime', 'System.Collections', 'System.Runtime.InteropServices')

function Check([string]$Name, [scriptblock]$Write, [object[]]$Expected) {
    $session = [Mervak.Tests.StandinSession]::new(0)
    try {
        $output = @(& $Write)
        $received = @($session.Take() | ForEach-Object ToString)
    } finally {
        $session.Dispose()
    }
    $wanted = @($Expected | ForEach-Object ToString)
    Report (($received -join "`n") -ceq ($wanted -join "`n") -and $output.Count -eq 0) $Name `
        "expected:`n    $($wanted -join "`n    ")`n  received:`n    $($received -join "`n    ")`n  output: $output"
}
function Expected([Mervak.LogType]$LogType, [string]$Message, [string]$Shown = $Message) {
    [Mervak.Tests.StandinSession]::Expected($LogType, $Message, $Shown)
}

$syntax = (Get-Command Write-MervakLog -Syntax).Trim()
Report ($syntax -ceq 'Write-MervakLog [-Message] <string> [[-LogType] <LogType>] [<CommonParameters>]') "the syntax: $syntax"
$outputType = @((Get-Command Write-MervakLog).OutputType | ForEach-Object Name)
Report (($outputType -join ',') -ceq 'System.Void') "OutputType: nothing ($outputType)"

Check 'by name, by position, by number, Info by default' {
    Write-MervakLog -Message 'disk almost full' -LogType Critical
    Write-MervakLog 'debug note' Debug
    Write-MervakLog 'by number' 1
    Write-MervakLog 'plain'
} @((Expected Critical 'disk almost full'), (Expected Debug 'debug note'), (Expected Exception 'by number'),
    (Expected Info 'plain'))

Check 'from the pipeline: strings, and objects by property name' {
    'one', "na$([char]0xEF)ve $([char]::ConvertFromUtf32(0x1F600))", '' | Write-MervakLog
    [pscustomobject]@{ Message = 'from an object'; LogType = 'Always' } | Write-MervakLog
} @((Expected Info 'one'), (Expected Info "na$([char]0xEF)ve $([char]::ConvertFromUtf32(0x1F600))"),
    (Expected Info ''), (Expected Always 'from an object'))

Check 'a lone surrogate reaches the session unchanged' {
    Write-MervakLog "a$([char]0xD800)b" Exception
} @((Expected Exception "a$([char]0xD800)b" "a$([char]0xFFFD)b"))

Check 'samples/powershell/hello.ps1' { & $Sample } @((Expected Info 'Hello from PowerShell'),
    (Expected Critical 'disk almost full'), (Expected Info 'started'), (Expected Info 'ready'))

# The help, as Get-Help shows it: not the one PowerShell makes up from the
# cmdlet's metadata (the syntax as synopsis, OUTPUTS System.Object).
$help = Get-Help Write-MervakLog -Full
$full = $help | Out-String -Width 250
$examplesView = Get-Help Write-MervakLog -Examples | Out-String -Width 250
Report ($help.Synopsis -ceq 'Writes messages as ETW TraceLogging events of the provider "Mervak".') "the synopsis: $($help.Synopsis)"
$description = ($help.description | ForEach-Object Text) -join ' '
Report ($full -match 'DESCRIPTION\s+Write-MervakLog writes each message as one event of the ETW provider "Mervak"' -and
        $description.Contains('"MervakLogLib runs in 64-bit Windows processes (x64, ARM64); this process is')) `
    'a description, with what happens where the DLL cannot load' $full
Report ($full -match 'OUTPUTS\s+None\s+This cmdlet returns no output\.' -and $full -notmatch 'System\.Object') 'OUTPUTS None' $full

# Each parameter described, and as the cmdlet declares it.
$declared = (Get-Command Write-MervakLog).Parameters.Values |
    Where-Object { $_.Name -notin [System.Management.Automation.PSCmdlet]::CommonParameters }
$described = @($help.parameters.parameter)
Report ((@($declared.Name | Sort-Object) -join ',') -ceq (@($described.name | Sort-Object) -join ',')) `
    "the help describes the cmdlet's parameters: $($described.name -join ', ')"
foreach ($parameter in $declared) {
    $attribute = $parameter.Attributes | Where-Object { $_ -is [System.Management.Automation.ParameterAttribute] }
    $pipeline = @(if ($attribute.ValueFromPipelineByPropertyName) { 'ByPropertyName' }
                  if ($attribute.ValueFromPipeline) { 'ByValue' })
    $entry = $described | Where-Object name -eq $parameter.Name
    $text = ($entry.description | ForEach-Object Text) -join ' '
    $agrees = $entry.required -eq "$($attribute.Mandatory)".ToLowerInvariant() -and
        $entry.position -eq "$($attribute.Position)" -and
        $entry.pipelineInput -eq "True ($($pipeline -join ', '))" -and
        $entry.type.name -eq $parameter.ParameterType.FullName
    Report ($agrees -and $text.Length -ge 40) "-$($parameter.Name): described, as declared" `
        "required $($entry.required), position $($entry.position), pipeline $($entry.pipelineInput), type $($entry.type.name): $text"
}

# The examples: by parameter, by position and from the pipeline, shown by
# -Full and -Examples, and each writing, as written, what its remarks say.
$examples = @($help.examples.example)
$expectedByExample = @(
    @{ Uses = 'by parameter'; Events = @((Expected Critical 'disk almost full')) },
    @{ Uses = 'by position'; Events = @((Expected Debug 'cache rebuilt'), (Expected Info 'service started')) },
    @{ Uses = 'from the pipeline'; Events = @((Expected Info 'started'), (Expected Info 'ready'), (Expected Exception 'backup failed')) }
)
Report ($examples.Count -eq $expectedByExample.Count) "the help has $($examples.Count) examples"
for ($i = 0; $i -lt [Math]::Min($examples.Count, $expectedByExample.Count); $i++) {
    $example = $examples[$i]
    $title = $example.title.Trim('- ')
    $lines = @($example.code -split "`n" | ForEach-Object Trim)
    $inViews = @($lines | Where-Object { -not ($full.Contains($_) -and $examplesView.Contains($_)) }).Count -eq 0
    Report ($title -match $expectedByExample[$i].Uses -and $inViews) `
        "example $($i + 1), $($expectedByExample[$i].Uses), in -Full and -Examples: $title"
    Check "example $($i + 1) writes what it says" ([scriptblock]::Create($example.code)) $expectedByExample[$i].Events
}

$module = (Get-Module Mervak).ModuleBase
"module: $module"
"$passed passed, $failed failed"
exit $(if ($failed -eq 0) { 0 } else { 1 })
