using System.Management.Automation;

namespace Mervak.PowerShell
{
    /// <summary>
    /// <c>Write-MervakLog [-Message] &lt;string&gt; [[-LogType] &lt;LogType&gt;]</c>: writes each message as one event
    /// of the ETW provider "Mervak", at <c>Info</c> unless a log type is given.
    /// </summary>
    [Cmdlet(VerbsCommunications.Write, "MervakLog")]
    public sealed class WriteMervakLogCommand : PSCmdlet
    {
        /// <summary>The message; from the pipeline, each input object's text or its Message property.</summary>
        [Parameter(Mandatory = true, Position = 0, ValueFromPipeline = true, ValueFromPipelineByPropertyName = true)]
        [AllowEmptyString]
        public string Message { get; set; } = string.Empty;

        /// <summary>The log type: <c>Always</c>, <c>Exception</c>, <c>Critical</c>, <c>Info</c> (the default) or <c>Debug</c>.</summary>
        [Parameter(Position = 1, ValueFromPipelineByPropertyName = true)]
        public LogType LogType { get; set; } = LogType.Info;

        /// <summary>Writes the current message.</summary>
        protected override void ProcessRecord()
        {
            TraceLogger.Write(Message, LogType);
        }
    }
}
